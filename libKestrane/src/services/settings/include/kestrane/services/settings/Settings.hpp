#pragma once

#include <QObject>
#include <QSettings>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrane {

class ISettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool getStartOnLogin() const = 0;
    virtual void setStartOnLogin(bool enabled) = 0;
    virtual bool getStartInSystray() const = 0;
    virtual void setStartInSystray(bool enabled) = 0;
};

// The preferences the application needs before any network service answers, in an INI file of Qt's
// QSettings ("startOnLogin", "startInSystray", "Machine/UUID"), and where the account service is
// ("Account/baseUrl", "Account/clientId", "Account/clientSecretFile", "Account/caFile", "Account/pin") and
// where analytics go ("Analytics/eventsUrl", "Analytics/apiKey", "Analytics/apiSecretFile", "Analytics/caFile",
// "Analytics/pin"). A
// missing file or key reads as its default (false, or the empty text). Used on the main thread.
class Settings final : public ISettings {
    Q_OBJECT
public:
    // Called after "startOnLogin" is stored, to write or remove the start-at-log-on entry.
    using StartAtLogin = std::function<void(bool enabled)>;

    Settings(const std::filesystem::path& file, StartAtLogin startAtLogin, QObject* parent = nullptr);

    bool getStartOnLogin() const override;
    void setStartOnLogin(bool enabled) override;
    bool getStartInSystray() const override;
    void setStartInSystray(bool enabled) override;

    // A value written with commas reads back as written, whether quoted or not.
    std::string text(std::string_view key) const;

    // The shared instance the machine identifier is kept in; none until set.
    static void setInstance(std::shared_ptr<Settings> instance);
    // The stored "Machine/UUID" when it is a UUID, else the empty text (also without an instance).
    static std::string getMachineUuid();
    static void setMachineUuid(std::string_view id);

private:
    QSettings settings_;
    StartAtLogin startAtLogin_;
};

}  // namespace kestrane
