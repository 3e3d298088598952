#pragma once

#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace kestrane {

// Turns each application action of the front end into its signal and, for a few, answers at once. Holds
// nothing but its table; runs on the main thread, where the receivers run during the emission.
class AppActionHandler final : public IAppActionHandler {
    Q_OBJECT
public:
    // The support page's address for a redirect value, with the session's diagnostics (Utils::buildSupportUrl
    // in the program).
    using SupportUrlBuilder = std::function<std::string(std::string_view redirect)>;
    // Starts the desktop's own sound settings program; false when none is installed.
    using SoundSettingsOpener = std::function<bool()>;
    // The sign-in page's address at the moment it is opened: it names the ports the program listens on then.
    using SignInPage = std::function<std::string()>;

    // Where the actions lead that the program configures: the account service's sign-in page and the sound
    // settings (none by default: the front end is told so).
    struct Places {
        SignInPage signInPage;
        SoundSettingsOpener openSoundSettings;
    };
    static Places builtInPlaces();

    explicit AppActionHandler(SupportUrlBuilder buildSupportUrl, Places places = builtInPlaces(),
                              QObject* parent = nullptr);

public slots:
    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

private:
    BusClientHandlers buildActionTable();

    void openLoginUrl();
    void openSupportUrl();
    void openMicrophoneSettings();
    void openUrl(const nlohmann::json& payload);
    void setMainWindowSize(const nlohmann::json& payload);
    void updateCustomSound(const nlohmann::json& payload);
    void deleteCustomSound(const nlohmann::json& payload);
    void handleSetKeybindEnabled(const nlohmann::json& payload);

    void reply(std::string_view actionType, nlohmann::json body = nlohmann::json::object());

    SupportUrlBuilder buildSupportUrl_;
    Places places_;
    BusClientHandlers actions_;
};

}  // namespace kestrane
