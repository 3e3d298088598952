#include "kestrane/desktop/ProgramArguments.hpp"

#include "kestrane/desktop/AppIdentity.hpp"

#include <cxxopts.hpp>

#include <cstdlib>
#include <regex>
#include <utility>

namespace kestrane::desktop {

namespace {

constexpr std::string_view kRemoteDebuggingMarker = "remote-debugging-port";

cxxopts::Options makeOptions() {
    cxxopts::Options options("kestrane", "Kestrane, the real-time voice changer and soundboard with a virtual microphone.");
    options.add_options()("h,help", "Lists these options and ends")("version", "Prints the version and ends")(
        "b,boot", "Used by the log-on entry to start automatically (appOpenType)")(
        "no-desktop-entries", "Leaves the desktop's kestrane:// handler registration as it is (a development run)")(
        "frontend-origin", "One more page origin the front end's bridge accepts (scheme://host[:port])",
        cxxopts::value<std::string>());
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

// An origin as browsers send it: no path, no blanks, never the opaque "null".
bool isOrigin(const std::string& text) {
    static const std::regex origin(R"(^[a-z][a-z0-9+.-]*://[^/\s?#]+$)");
    return std::regex_match(text, origin);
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
        result.help = parsed.count("help") > 0;
        result.version = parsed.count("version") > 0;
        result.boot = parsed.count("boot") > 0;
        result.desktopEntries = parsed.count("no-desktop-entries") == 0;
        if (parsed.count("frontend-origin") > 0)
            result.frontendOrigin = parsed["frontend-origin"].as<std::string>();
    } catch (const cxxopts::exceptions::exception& error) {
        throw CommandLineError(error.what());
    }

    if (result.frontendOrigin && !isOrigin(*result.frontendOrigin))
        throw CommandLineError("--frontend-origin takes an origin such as http://127.0.0.1:8080, not '" +
                               *result.frontendOrigin + "'");

    if (result.forApplication.size() > 1 && isDeepLink(result.forApplication[1]))
        result.deepLink = result.forApplication[1];
    // The page's own origin rules stay on: it needs nothing from other origins but the bridge's socket.
    result.forApplication.push_back("--user-data-dir=" + browserDataFolder);
    return result;
}

std::string programUsage() { return makeOptions().help(); }

bool isDeepLink(std::string_view text) { return text.starts_with(kDeepLinkPrefix); }

std::optional<std::string> takeDeepLinkFromEnvironment() {
    const char* value = std::getenv(kDeepLinkVariable);
    std::optional<std::string> link;
    if (value != nullptr && isDeepLink(value))
        link = value;
    // The agents and whatever the program starts inherit its environment: the link is for the program alone.
    ::unsetenv(kDeepLinkVariable);
    return link;
}

}  // namespace kestrane::desktop
