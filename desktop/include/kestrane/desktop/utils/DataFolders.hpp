#pragma once

#include <filesystem>

// The places the desktop program keeps for its user, each named here once. Nothing is created: the part
// that writes a place creates it. Every place is computed on first use and kept for the process.
//   data   ($XDG_DATA_HOME/KestraneV3):  logs, PersistCache, FirstAppOpen
//   cache  ($XDG_CACHE_HOME/KestraneV3): cache (shared with the content agent), userCache, browserCache, tamsel
// The shared cache is the content agent's download folder: where KSTR_CDSA_DOWNLOAD_PATH moves the agent's, it
// moves the desktop's too, so that the sounds it imports and the icons it saves are where the agent reads them.
//   config ($XDG_CONFIG_HOME/KestraneV3): settings.ini
namespace kestrane::Utils {

std::filesystem::path appDataDir();
std::filesystem::path appCacheDir();
std::filesystem::path appConfigDir();

std::filesystem::path browserCacheDir();
std::filesystem::path browserPersistentDir();
std::filesystem::path cacheDir();
std::filesystem::path userCacheDir();
std::filesystem::path firstAppOpenFile();
std::filesystem::path logsDir();
std::filesystem::path persistCacheDir();
std::filesystem::path settingsFile();
std::filesystem::path tamselDir();

// The folder of the running program's file.
std::filesystem::path executableDir();

}  // namespace kestrane::Utils
