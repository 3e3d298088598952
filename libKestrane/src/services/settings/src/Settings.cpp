/*
 * Keeps the preferences in one QSettings object and syncs it after each write, so that a change
 * does not wait in memory for the event loop. The machine identifier goes through static functions
 * to a process-wide instance, which must be set before a write to it has any effect.
 */
#include "kestrane/services/settings/Settings.hpp"

#include "kestrane/bus/Uuid.hpp"


namespace kestrane {

namespace {

constexpr const char* kStartOnLogin = "startOnLogin";
constexpr const char* kStartInSystray = "startInSystray";
constexpr const char* kMachineUuid = "Machine/UUID";

// Returned by reference, so that setInstance replaces the pointer in place; it is made at the
// first call and starts out null.
std::shared_ptr<Settings>& sharedInstance() {
    static std::shared_ptr<Settings> instance;
    return instance;
}

QString settingsPath(const std::filesystem::path& file) {
    return QString::fromStdString(file.string()).replace('\\', '/');
}

}  // namespace

Settings::Settings(const std::filesystem::path& file, StartAtLogin startAtLogin, QObject* parent)
    : ISettings(parent), settings_(settingsPath(file), QSettings::IniFormat), startAtLogin_(std::move(startAtLogin)) {}

bool Settings::getStartOnLogin() const { return settings_.value(kStartOnLogin).toBool(); }

// The value is stored and synced before the callback runs, and the callback runs at each call,
// even when the value has not changed.
void Settings::setStartOnLogin(bool enabled) {
    settings_.setValue(kStartOnLogin, enabled);
    settings_.sync();
    if (startAtLogin_) {
        startAtLogin_(enabled);
    }
}

bool Settings::getStartInSystray() const { return settings_.value(kStartInSystray).toBool(); }

void Settings::setStartInSystray(bool enabled) {
    settings_.setValue(kStartInSystray, enabled);
    settings_.sync();
}

std::string Settings::text(std::string_view key) const {
    const QVariant value = settings_.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    // The INI format reads a value written with commas and without quotes as a list of its parts.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

void Settings::setInstance(std::shared_ptr<Settings> instance) { sharedInstance() = std::move(instance); }

std::string Settings::getMachineUuid() {
    const std::shared_ptr<Settings>& instance = sharedInstance();
    if (!instance) {
        return {};
    }
    const std::string stored = instance->text(kMachineUuid);
    // Text that does not parse counts as nil, so a damaged entry reads like a missing one; the nil
    // UUID itself is also treated as none.
    return agents::bus::Uuid::fromText(stored).isNil() ? std::string() : stored;
}

void Settings::setMachineUuid(std::string_view id) {
    if (const std::shared_ptr<Settings>& instance = sharedInstance()) {
        instance->settings_.setValue(kMachineUuid, QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
        instance->settings_.sync();
    }
}

}  // namespace kestrane
