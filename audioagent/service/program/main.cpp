// KestraneAudioAgent: the audio agent's process.
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"
#include "kestrane/audioagent/service/AudioAgentConfig.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"
#include "kestrane/bus/CrashReporter.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <sysexits.h>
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

// The option with which the desktop has the devices of ended runs removed when it gives up on the agent: the
// last run left its virtual microphone on the sound server, and no run comes after it to remove it.
constexpr const char* kRemoveAbandonedDevicesOption = "--remove-abandoned-devices";
constexpr auto kServerWait = std::chrono::seconds(3);

int removeAbandonedDevices() {
    using kestrane::audioagent::PulseAudioConnection;
    try {
        PulseAudioConnection connection("Kestrane audio agent clean-up");
        const auto deadline = std::chrono::steady_clock::now() + kServerWait;
        for (;;) {
            {
                PulseAudioConnection::Lock lock(connection);
                if (connection.isConnected())
                    break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                spdlog::error("No sound server answered within {} s: the virtual microphone stays", kServerWait.count());
                return EXIT_FAILURE;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto removed = kestrane::audioagent::removeAbandonedVirtualMicrophones(connection);
        spdlog::info("Removed {} devices of the virtual microphone that ended runs left behind", removed);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        spdlog::error("The virtual microphone of ended runs could not be removed: {}", error.what());
        return EXIT_FAILURE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Texts are UTF-8; numbers are read and written independently of the locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (const char* level = std::getenv("KESTRANE_LOG_LEVEL"))
        spdlog::set_level(spdlog::level::from_str(level));
    if (argc == 2 && std::strcmp(argv[1], kRemoveAbandonedDevicesOption) == 0)
        return removeAbandonedDevices();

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

    int status = EXIT_SUCCESS;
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
        // Its sound server came after it, with another run's virtual microphone: as if found at the start.
        if (agent.endsForAnotherRunsVirtualMicrophone())
            status = EX_UNAVAILABLE;
        spdlog::info("Kestrane audio agent is shutting down");
    } catch (const kestrane::audioagent::VirtualMicrophoneInUse& error) {
        // The desktop knows this status: it tells the user and does not start the agent again.
        spdlog::critical("The audio agent can't run: {}", error.what());
        return EX_UNAVAILABLE;
    } catch (const kestrane::audioagent::VirtualMicrophoneRefused& error) {
        // The desktop knows this status too: the server would refuse again.
        spdlog::critical("The audio agent can't run: {}", error.what());
        return EX_NOPERM;
    } catch (const std::exception& error) {
        spdlog::critical("The audio agent could not run: {}", error.what());
        return EXIT_FAILURE;
    }
    return status;
}
