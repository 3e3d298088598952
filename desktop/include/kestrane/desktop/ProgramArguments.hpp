#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::desktop {

// What the program's command line asks for, and the arguments the application object and the web engine
// see: the first argument containing "remote-debugging-port" is taken out (the last argument takes its
// place), then the two web-engine switches are appended.
struct ProgramArguments {
    // --help (-h) and --version: the program answers and ends.
    bool help = false;
    bool version = false;
    // Started at log-on (--boot or -b, once or more).
    bool boot = false;
    // Registers the program as the desktop's kestrane:// handler (off with --no-desktop-entries).
    bool desktopEntries = true;
    // The first argument after the program name when it begins with "kestrane" (letter case significant).
    std::optional<std::string> deepLink;
    // --frontend-origin: one more page origin (scheme://host[:port]) the front end's bridge accepts, for a
    // copy of the front end served over http in tests.
    std::optional<std::string> frontendOrigin;
    std::vector<std::string> forApplication;
};

// Throws CommandLineError for an option other than help, version, boot, no-desktop-entries and
// frontend-origin, or a malformed one.
ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments, const std::string& browserDataFolder);

class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The usage text for a rejected command line.
std::string programUsage();

// Begins with "kestrane" (letter case significant).
bool isDeepLink(std::string_view text);

// A starter that must keep a link off the command line, which every local user can read (a sign-in code),
// hands it over in this variable instead; the program takes it for the first argument's link.
inline constexpr const char* kDeepLinkVariable = "KESTRANE_DEEP_LINK";

// The variable's link, when it holds one; the variable is removed from the environment either way.
std::optional<std::string> takeDeepLinkFromEnvironment();

}  // namespace kestrane::desktop
