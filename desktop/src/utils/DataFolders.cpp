/*
 * Gives the paths of the program's data, cache and configuration folders and of the files and
 * subfolders in them. Most functions compute their path on the first call and return that same
 * value until the process ends. The application name and the environment variables must therefore
 * be set before the first call, since later changes have no effect. The functions only build paths
 * and create no folder.
 */
#include "kestrane/desktop/utils/DataFolders.hpp"

#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdlib>

namespace kestrane::Utils {

namespace {

// The application's folder under one of the user's XDG homes; the name falls back to the fixed one
// when the application has not set its name.
std::filesystem::path underHome(QStandardPaths::StandardLocation home) {
    // With the name App and no XDG variables set, the data folder is ~/.local/share/App and the
    // cache folder ~/.cache/App.
    const QString name = QCoreApplication::applicationName();
    const std::string folder = name.isEmpty() ? std::string(desktop::kApplicationName) : name.toStdString();
    return std::filesystem::path(QStandardPaths::writableLocation(home).toStdString()) / folder;
}

}  // namespace

std::filesystem::path appDataDir() {
    static const auto path = underHome(QStandardPaths::GenericDataLocation);
    return path;
}

std::filesystem::path appCacheDir() {
    static const auto path = underHome(QStandardPaths::GenericCacheLocation);
    return path;
}

std::filesystem::path appConfigDir() {
    static const auto path = underHome(QStandardPaths::GenericConfigLocation);
    return path;
}

std::filesystem::path browserCacheDir() {
    static const auto path = appCacheDir() / "browserCache";
    return path;
}

std::filesystem::path browserPersistentDir() {
    // Lies inside browserCacheDir, so deleting that folder as a whole deletes this one too.
    static const auto path = browserCacheDir() / "persistent";
    return path;
}

std::filesystem::path cacheDir() {
    static const auto path = [] {
        // A non-empty value is taken as the complete path, with no application folder added; an
        // unset or empty one gives the cache folder's own subfolder.
        const char* agentFolder = std::getenv("KSTR_CDSA_DOWNLOAD_PATH");
        return agentFolder != nullptr && *agentFolder != '\0' ? std::filesystem::path(agentFolder)
                                                                : appCacheDir() / "cache";
    }();
    return path;
}

std::filesystem::path userCacheDir() {
    static const auto path = appCacheDir() / "userCache";
    return path;
}

std::filesystem::path firstAppOpenFile() {
    static const auto path = appDataDir() / "FirstAppOpen";
    return path;
}

std::filesystem::path logsDir() {
    static const auto path = appDataDir() / "logs";
    return path;
}

std::filesystem::path persistCacheDir() {
    static const auto path = appDataDir() / "PersistCache";
    return path;
}

std::filesystem::path settingsFile() { return appConfigDir() / "settings.ini"; }

std::filesystem::path tamselDir() {
    static const auto path = appCacheDir() / "tamsel";
    return path;
}

std::filesystem::path executableDir() {
    // Empty when the path of the executable can't be read.
    static const auto path = executableFilePath().parent_path();
    return path;
}

}  // namespace kestrane::Utils
