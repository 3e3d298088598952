/*
 * Adds and removes the program's per-user desktop integration: the autostart entry, the URL scheme
 * handler with its default association, and the icon. Each public setter takes its paths from a
 * DesktopEntryPlaces, checks through folderReady that the target folder can be used, and then
 * writes or removes the file. The setters without a places argument read the environment anew on
 * each call. Failures are logged and end the step; nothing is returned to the caller.
 */
#include "kestrane/desktop/registry/RegistryEntries.hpp"

#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/registry/DesktopEntryText.hpp"
#include "kestrane/desktop/registry/MimeAppsList.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/errors/CaptureCustomMessage.hpp"

#include <QFile>
#include <QSaveFile>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <unistd.h>

namespace kestrane::desktop {

namespace {

// Serves both as the handler's file name in the applications folders and as its id in
// mimeapps.list, so the association finds the file only while both use this one value.
constexpr std::string_view kHandlerId = "kestrane.desktop";
constexpr std::string_view kSchemeMimeType = "x-scheme-handler/kestrane";
constexpr auto kIconResource = ":/icons/Kestrane/Icon-256.png";
// mimeapps.list is small; a larger one is not ours to rewrite.
constexpr qint64 kMaxMimeAppsBytes = 1024 * 1024;

// An unset, empty or relative value gives the fallback.
std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    // The XDG base-directory rules ignore relative paths.
    if (value != nullptr && *value == '/')
        return value;
    return fallback;
}

std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    return value != nullptr ? value : "/";
}

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool writeFile(const std::filesystem::path& path, const QByteArray& content) {
    QSaveFile file(qtPath(path));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        spdlog::error("Can't write the registry at: {}", path.string());
        return false;
    }
    return true;
}

void removeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    // A file that is already gone is no error here, so removing twice does no harm.
    std::filesystem::remove(path, ignored);
}

// The desktop counterpart of one registry value: written whole, or removed when present.
void applyEntryFile(const std::filesystem::path& path, bool enable, const QByteArray& content) {
    if (enable)
        writeFile(path, content);
    else
        removeFile(path);
}

std::optional<std::string> readMimeApps(const std::filesystem::path& path) {
    std::error_code error;
    // No file counts as an empty list, from which enabling makes a new one. The nullopt results
    // below instead mean a list that must not be replaced.
    if (!std::filesystem::exists(path, error))
        return std::string();
    // On failure file_size returns the largest value of its type, so a size that can't be read is
    // refused like one over the limit.
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kMaxMimeAppsBytes)
        return std::nullopt;
    QFile file(qtPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().toStdString();
}

void applyAssociation(const std::filesystem::path& path, bool enable) {
    const auto list = readMimeApps(path);
    if (!list) {
        spdlog::error("Can't write the registry at: {}", path.string());
        return;
    }
    const auto changed = enable ? withDefaultApplication(*list, kSchemeMimeType, kHandlerId)
                                : withoutDefaultApplication(*list, kSchemeMimeType, kHandlerId);
    // Skips the write when the association is already as wanted, which keeps the file and its
    // modification time untouched.
    if (changed == *list)
        return;
    // Empty text means that our entry was all the list held, so the file goes too.
    if (changed.empty())
        removeFile(path);
    else
        writeFile(path, QByteArray::fromStdString(changed));
}

// Writing creates the folder; removing finds nothing of ours where there is no folder, and creates none.
bool folderReady(const std::filesystem::path& folder, bool enable) {
    std::error_code error;
    if (!enable && !std::filesystem::exists(folder, error))
        return false;
    return ensureRegistryWritable(folder);
}

}  // namespace

// Collects the folders from the XDG variables, with the standard defaults where these are unset.
DesktopEntryPlaces DesktopEntryPlaces::current() {
    DesktopEntryPlaces places;
    places.dataHome = fromEnvironment("XDG_DATA_HOME", home() / ".local" / "share");
    places.configHome = fromEnvironment("XDG_CONFIG_HOME", home() / ".config");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
    // Empty and relative parts are dropped while the order is kept: "/a::b:/c" gives /a and /c.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        if (dir.starts_with('/'))
            places.dataDirs.emplace_back(dir);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    places.program = Utils::executableFilePath();
    return places;
}

std::filesystem::path DesktopEntryPlaces::autostartFile() const {
    return configHome / "autostart" / (std::string(kApplicationName) + ".desktop");
}

std::filesystem::path DesktopEntryPlaces::urlSchemeHandlerFile() const {
    return dataHome / "applications" / kHandlerId;
}

std::filesystem::path DesktopEntryPlaces::mimeAppsFile() const { return configHome / "mimeapps.list"; }

std::filesystem::path DesktopEntryPlaces::urlSchemeIconFile() const {
    return dataHome / "icons" / "hicolor" / "256x256" / "apps" / "kestrane.png";
}

bool ensureRegistryWritable(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Creating a folder that already exists is no error and says nothing about its permissions,
    // hence the separate check for write access.
    if (!error && std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0)
        return true;
    const auto message = fmt::format("Can't write the registry at: {}", folder.string());
    spdlog::error("{}", message);
    except::captureCustomMessage(message);
    return false;
}

void setStartAtLogin(bool enable) { setStartAtLogin(enable, DesktopEntryPlaces::current()); }

// Enabling rewrites the entry each time, so it follows the program to a new path.
void setStartAtLogin(bool enable, const DesktopEntryPlaces& places) {
    spdlog::debug("Setting start app at login to: {}", enable ? "true" : "false");
    const auto file = places.autostartFile();
    if (!folderReady(file.parent_path(), enable))
        return;
    applyEntryFile(file, enable, QByteArray::fromStdString(autostartEntry(places.program)));
}

void registerUrlScheme(bool enable) { registerUrlScheme(enable, DesktopEntryPlaces::current()); }

void registerUrlScheme(bool enable, const DesktopEntryPlaces& places) {
    spdlog::debug("Configuring the deeplinks");
    // Disabling goes on only when a system data folder holds the handler entry; otherwise the
    // user's own files are left in place.
    if (!enable && !isProductInstalled(places))
        return;
    const auto file = places.urlSchemeHandlerFile();
    const bool handlerFolder = folderReady(file.parent_path(), enable);
    // No association is made for a handler that could not be written.
    if (enable && !handlerFolder)
        return;
    // When disabling, a missing applications folder skips just this file; the association below is
    // still taken out.
    if (handlerFolder)
        applyEntryFile(file, enable, QByteArray::fromStdString(urlSchemeHandlerEntry(places.program)));
    if (folderReady(places.mimeAppsFile().parent_path(), enable))
        applyAssociation(places.mimeAppsFile(), enable);
}

void registerUrlSchemeIcon(bool enable) { registerUrlSchemeIcon(enable, DesktopEntryPlaces::current()); }

void registerUrlSchemeIcon(bool enable, const DesktopEntryPlaces& places) {
    spdlog::debug("Configuring the default icon");
    if (!enable && !isProductInstalled(places))
        return;
    const auto file = places.urlSchemeIconFile();
    if (!folderReady(file.parent_path(), enable))
        return;
    QByteArray icon;
    if (enable) {
        QFile resource(QString::fromUtf8(kIconResource));
        // Leaves before the file is touched, so an icon written earlier is not replaced by an
        // empty one.
        if (!resource.open(QIODevice::ReadOnly))
            return;
        icon = resource.readAll();
    }
    applyEntryFile(file, enable, icon);
}

// Looks only in the system data folders from places, not in dataHome, where registerUrlScheme
// writes its own handler.
bool isProductInstalled(const DesktopEntryPlaces& places) {
    for (const auto& dir : places.dataDirs) {
        std::error_code error;
        if (std::filesystem::is_regular_file(dir / "applications" / kHandlerId, error))
            return true;
    }
    return false;
}

bool runsInstalled(const DesktopEntryPlaces& places) {
    for (const auto& dir : places.dataDirs) {
        std::error_code error;
        // The program is expected beside the data folder: /usr/share leads to
        // /usr/lib/kestrane/Kestrane. The comparison is by file identity, so a path through a
        // symbolic link matches, and a missing file gives false.
        const auto installedProgram = dir.parent_path() / "lib" / "kestrane" / "Kestrane";
        if (std::filesystem::is_regular_file(dir / "applications" / kHandlerId, error) &&
            std::filesystem::equivalent(places.program, installedProgram, error))
            return true;
    }
    return false;
}

// Passing the text as an argument keeps braces in it from being read as format fields.
void logInfo(const char* text) { spdlog::info("{}", text); }

}  // namespace kestrane::desktop
