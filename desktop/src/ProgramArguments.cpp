#include "kestrane/desktop/ProgramArguments.hpp"

#include "kestrane/desktop/AppIdentity.hpp"

#include <cxxopts.hpp>

#include <utility>

namespace kestrane::desktop {

namespace {

constexpr std::string_view kRemoteDebuggingMarker = "remote-debugging-port";

cxxopts::Options makeOptions() {
    cxxopts::Options options("Kestrane - kestrane-desktop", "Kestrane desktop application.");
    options.add_options()("b,boot", "Used by the log-on entry to start automatically (appOpenType)");
    return options;
}

// Only the first marked argument goes; the last one takes its place.
void removeRemoteDebugging(std::vector<std::string>& arguments) {
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index].find(kRemoteDebuggingMarker) != std::string::npos) {
            if (index + 1 != arguments.size())
                std::swap(arguments[index], arguments.back());
            arguments.pop_back();
            return;
        }
    }
}

}  // namespace

ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments,
                                       const std::string& browserDataFolder) {
    ProgramArguments result;
    result.forApplication = arguments;
    // The marked argument is the web engine's, not ours: it is taken out before the parser could refuse it.
    removeRemoteDebugging(result.forApplication);

    // A further marked argument stays for the web engine; the parser does not judge it.
    std::vector<const char*> argv;
    for (const auto& argument : result.forApplication) {
        if (argv.empty() || argument.find(kRemoteDebuggingMarker) == std::string::npos)
            argv.push_back(argument.c_str());
    }
    try {
        auto options = makeOptions();
        const auto parsed = options.parse(static_cast<int>(argv.size()), argv.data());
        result.boot = parsed.count("boot") > 0;
    } catch (const cxxopts::exceptions::exception& error) {
        throw CommandLineError(error.what());
    }

    if (result.forApplication.size() > 1 && result.forApplication[1].rfind(kDeepLinkPrefix, 0) == 0)
        result.deepLink = result.forApplication[1];
    result.forApplication.emplace_back("--disable-web-security");
    result.forApplication.push_back("--user-data-dir=" + browserDataFolder);
    return result;
}

std::string programUsage() { return makeOptions().help(); }

}  // namespace kestrane::desktop
