#pragma once

// The real KestraneCDSAgent process beside its stand-in peers; its settings come from the environment
// and a -c configuration.
#include "StandInPeers.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ProgramLink.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::cdsa::testrig {

namespace bus = agents::bus;

// Sets the agent's settings in this process's environment, which the child inherits.
inline void provideAgentSettings(const ScratchFolder& scratch) {
    setenv("KESTRANE_CDS_API_KEY", "test-api-key", 1);
    setenv("KESTRANE_CDS_PARTNER_USER_ID", "test-partner", 1);
    setenv("KESTRANE_CDS_HOST", "https://content.invalid", 1);
    setenv("KESTRANE_CDS_PIN", "sha256//YhKJKSzoTt2b5FP18fvpHo7fJYqQCjAa3HWY3tvRMwE=", 1);
    setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    unsetenv("KSTR_CDSA_DOWNLOAD_PATH");
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The agent program of this build linked into the folder: a desktop that a test beside this one starts ends
// every process running the build's own file as its stale agent, never one started from this link.
inline std::string agentProgramIn(const ScratchFolder& scratch) {
    const auto program = scratch.path() / "KestraneCDSAgent";
    kestrane::testing::linkProgram(KESTRANE_CDS_AGENT_PROGRAM, program);
    return program.string();
}

struct AgentProcessRig : StandInPeers {
    AgentProcessRig() { provideAgentSettings(scratch); }

    nlohmann::json configuration() const {
        return {{"brokerPubAddress", addresses.publish},
                {"brokerSubAddress", addresses.subscribe},
                {"downloadPath", downloadFolder()},
                {"numberOfRequestsThreads", 2}};
    }
    std::string downloadFolder() const { return scratch.file("cache"); }
    std::filesystem::path logFile() const { return scratch.path() / "agent.log"; }

    void startAgent() {
        agent = std::make_unique<kestrane::testing::ChildProcess>(
            std::vector<std::string>{program, "-c", configuration().dump()}, logFile());
    }

    ScratchFolder scratch;
    std::string program = agentProgramIn(scratch);
    std::unique_ptr<kestrane::testing::ChildProcess> agent;
};

}  // namespace kestrane::cdsa::testrig
