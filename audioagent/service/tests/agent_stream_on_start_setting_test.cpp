// The agent's switch for streaming on its own from the start: off unless the file or the environment
// turns it on, the environment over the file, and a malformed value refused.
#include "kestrane/audioagent/service/AudioAgentConfig.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrane::audioagent {
namespace agent_stream_on_start_setting_test {

struct SwitchCase {
    const char* name;
    std::optional<std::string> fileText;          // the configuration file, when there is one
    std::optional<std::string> environmentValue;  // KESTRANE_STREAM_ON_START
    std::optional<bool> streamOnStart;            // none: refused
};

class StreamOnStart : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(StreamOnStart, IsReadFromTheFileAndTheEnvironment) {
    ScratchFolder folder;
    std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", folder.path().string()}};
    if (GetParam().fileText) {
        std::filesystem::create_directories(folder.path() / "kestrane");
        std::ofstream(folder.path() / "kestrane" / "audioagent.json") << *GetParam().fileText;
    }
    if (GetParam().environmentValue)
        environment["KESTRANE_STREAM_ON_START"] = *GetParam().environmentValue;
    if (GetParam().streamOnStart) {
        EXPECT_EQ(loadAudioAgentConfig(environment).streamOnStart, *GetParam().streamOnStart);
    } else {
        EXPECT_THROW(loadAudioAgentConfig(environment), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamOnStart,
    ::testing::Values(SwitchCase{"OffByDefault", std::nullopt, std::nullopt, false},
                      SwitchCase{"OnInTheEnvironment", std::nullopt, "1", true},
                      SwitchCase{"OnInTheFile", R"({"streamOnStart": true})", std::nullopt, true},
                      SwitchCase{"EnvironmentOverTheFile", R"({"streamOnStart": true})", "0", false},
                      SwitchCase{"WordInTheEnvironment", std::nullopt, "yes", std::nullopt},
                      SwitchCase{"TextInTheFile", R"({"streamOnStart": "true"})", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace agent_stream_on_start_setting_test
}  // namespace kestrane::audioagent
