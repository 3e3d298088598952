#include "kestrane/cdsagent/app/AgentEntry.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/cdsagent/app/AgentBootstrap.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"

#include <cxxopts.hpp>
#include <spdlog/spdlog.h>

#include <clocale>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrane::cdsa {

namespace {

using agents::bus::CrashReporter;

constexpr Environment kBuildEnvironment = Environment::kProduction;
// sysexits' EX_CONFIG: the settings are wrong or incomplete, and starting again will not help until they
// are set. The desktop tells it from a failure that a restart may cure.
constexpr int kSettingsRefused = 78;

// Completed once, by the first Shutdown; later completions are harmless.
class ShutdownSignal {
public:
    void signal() {
        std::call_once(once_, [this] { promise_.set_value(true); });
    }
    bool wait() { return promise_.get_future().get(); }

private:
    std::once_flag once_;
    std::promise<bool> promise_;
};

ShutdownSignal& shutdownSignal() {
    static ShutdownSignal instance;
    return instance;
}

// Nothing returned: --help, a malformed command line (after a message) end the process here.
cxxopts::ParseResult parseCommandLine(int argc, char** argv) {
    cxxopts::Options options("Kestrane Kit - Content Delivery System Agent Daemon",
                             "The content agent is responsible for retrieving and caching resources.");
    options.add_options()("h,help", "Print usage")("c,config", "Config JSON", cxxopts::value<std::string>())(
        "p,configPath", "Config file path", cxxopts::value<std::string>());
    try {
        auto result = options.parse(argc, argv);
        if (result.count("help") > 0) {
            std::cout << options.help() << std::endl;
            std::exit(EXIT_SUCCESS);
        }
        return result;
    } catch (const cxxopts::exceptions::exception& error) {
        std::cerr << error.what() << '\n' << options.help() << std::endl;
        std::exit(EXIT_FAILURE);
    }
}

std::optional<std::string> nonEmptyOption(const cxxopts::ParseResult& result, const char* name) {
    if (result.count(name) == 0)
        return std::nullopt;
    auto value = result[name].as<std::string>();
    if (value.empty())
        return std::nullopt;
    return value;
}

// Crash reports stay on this machine, in the user's own state folder.
std::filesystem::path crashDatabase() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "kestrane" / "cdsagent";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".local" / "state" / "kestrane" / "cdsagent";
}

void startCrashReporter() {
    CrashReporter::setDsn("");
    CrashReporter::setRelease(agentVersion());
    CrashReporter::setDatabasePath(crashDatabase());
    CrashReporter::init();
    CrashReporter::addBreadcrumb("CDS agent started");
}

int setAgentOnDestroyCallback(std::function<void()> callback) {
    try {
        auto* datasource = getBusDatasource();
        if (datasource == nullptr)
            throw std::runtime_error("the bus datasource does not exist");
        datasource->setOnDestroyCallback(callback ? std::move(callback) : std::function<void()>([] {}));
        return kInitSuccess;
    } catch (const std::exception& error) {
        spdlog::error("Unhandled exception while setting onDestroy callback -> {}", error.what());
        return kInitFailed;
    }
}

// Tears the agent down on a thread of its own; a teardown that outlasts the deadline (a handler that
// never returns) ends the process instead of keeping it alive after Shutdown.
int destroyAgent() {
    std::packaged_task<int()> teardown([] {
        try {
            destroyAgentObjects();
            return kInitSuccess;
        } catch (const std::exception& error) {
            spdlog::error("Unhandled exception while destroying agent -> {}", error.what());
        } catch (...) {
            spdlog::error("Unknown exception while destroying agent -> {}", "std::exception_ptr");
        }
        return kInitFailed;
    });
    auto result = teardown.get_future();
    std::thread worker(std::move(teardown));
    if (result.wait_for(kTeardownDeadline) != std::future_status::ready) {
        spdlog::critical("The agent did not stop within {} s after Shutdown; ending the process",
                         kTeardownDeadline.count());
        std::_Exit(EXIT_FAILURE);
    }
    worker.join();
    return result.get();
}

}  // namespace

const char* agentVersion() { return "0.7.37"; }

int runContentAgent(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const auto options = parseCommandLine(argc, argv);
    spdlog::set_level(spdlog::level::err);
    const auto config = nonEmptyOption(options, "config");
    const auto configPath = nonEmptyOption(options, "configPath");

    CrashReporter::setEnvironment(std::string(environmentTitle(kBuildEnvironment)));
    startCrashReporter();

    int result = kInitFailed;
    if (config || !configPath) {
        result = initAgentFromConfigData(config, kBuildEnvironment, &buildCacheContentStore);
    } else {
        result = initAgentFromConfigPath(configPath, kBuildEnvironment, &buildCacheContentStore);
    }
    if (result != kInitSuccess) {
        destroyAgentObjects();
        return result == kInitRefused ? kSettingsRefused : EXIT_FAILURE;
    }
    if (setAgentOnDestroyCallback([] { shutdownSignal().signal(); }) != kInitSuccess) {
        destroyAgentObjects();
        return EXIT_FAILURE;
    }
    if (!shutdownSignal().wait())
        return EXIT_FAILURE;
    return destroyAgent() == kInitSuccess ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace kestrane::cdsa
