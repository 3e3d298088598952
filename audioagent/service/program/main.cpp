// KestraneAudioAgent: the audio agent's process.
#include "kestrane/audioagent/service/AudioAgentConfig.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"
#include "kestrane/bus/CrashReporter.hpp"

#include <spdlog/spdlog.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <thread>

extern char** environ;

namespace {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

std::filesystem::path crashDatabase(const std::map<std::string, std::string>& environment) {
    if (const auto state = environment.find("XDG_STATE_HOME"); state != environment.end() && !state->second.empty()) {
        return std::filesystem::path(state->second) / "kestrane" / "audioagent";
    }
    const auto home = environment.find("HOME");
    return std::filesystem::path(home != environment.end() ? home->second : "/tmp") / ".local" / "state" / "kestrane" /
           "audioagent";
}

}  // namespace

int main() {
    // Texts are UTF-8; numbers are read and written independently of the locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (const char* level = std::getenv("KESTRANE_LOG_LEVEL"))
        spdlog::set_level(spdlog::level::from_str(level));

    // Ctrl-C and SIGTERM end the agent as a bus Shutdown does; a thread of its own waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto environment = processEnvironment();
    kestrane::agents::bus::CrashReporter::setDatabasePath(crashDatabase(environment));
    if (kestrane::agents::bus::CrashReporter::init() != 0)
        spdlog::warn("Crash reporting could not start");

    try {
        kestrane::audioagent::ZeroMQAudioAgentImpl agent(kestrane::audioagent::loadAudioAgentConfig(environment));
        std::thread signalWatcher([&agent, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            agent.requestShutdown();
        });
        signalWatcher.detach();
        agent.start();
        spdlog::info("Kestrane audio agent is running; virtual microphone: {}", agent.virtualMicrophoneName());
        agent.waitForShutdown();
        spdlog::info("Kestrane audio agent is shutting down");
    } catch (const std::exception& error) {
        spdlog::critical("The audio agent could not run: {}", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
