#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The desktop entries the program keeps for its user: the start at log-on (an autostart entry that runs the
// program with --boot), and the handler of kestrane: links (a desktop entry, its association in
// mimeapps.list and its icon). Each function writes or removes only its own files and its own line of
// mimeapps.list. A folder that cannot be written is logged and reported, and nothing is changed; no
// function returns an error.
namespace kestrane::desktop {

// Where the entries go, and the program they start.
struct DesktopEntryPlaces {
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::filesystem::path> dataDirs;  // $XDG_DATA_DIRS, else /usr/local/share and /usr/share
    std::filesystem::path program;     // the running program's file

    // The places of this user and this program, from the environment.
    static DesktopEntryPlaces current();

    std::filesystem::path autostartFile() const;
    std::filesystem::path urlSchemeHandlerFile() const;
    std::filesystem::path mimeAppsFile() const;
    std::filesystem::path urlSchemeIconFile() const;
};

// True when `folder` exists (it is created when missing) and can be written; else logs
// "Can't write the registry at: <folder>", reports the same text to crash reporting, and gives false.
bool ensureRegistryWritable(const std::filesystem::path& folder);

void setStartAtLogin(bool enable);
void setStartAtLogin(bool enable, const DesktopEntryPlaces& places);

// Registering is unconditional; removing happens only when the product is installed for the whole system,
// since otherwise nothing else would let a link start it.
void registerUrlScheme(bool enable);
void registerUrlScheme(bool enable, const DesktopEntryPlaces& places);
void registerUrlSchemeIcon(bool enable);
void registerUrlSchemeIcon(bool enable, const DesktopEntryPlaces& places);

// An installation for every user: the system's data folders hold a handler entry of kestrane: links.
bool isProductInstalled(const DesktopEntryPlaces& places);

// The running program is that installation's own (`<prefix>/lib/kestrane/Kestrane` beside
// `<prefix>/share/applications/kestrane.desktop`): its package keeps the handler entry, so the program
// writes none of its own.
bool runsInstalled(const DesktopEntryPlaces& places);

// One info line in the application log.
void logInfo(const char* text);

}  // namespace kestrane::desktop
