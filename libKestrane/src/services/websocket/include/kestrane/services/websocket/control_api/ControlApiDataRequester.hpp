#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/websocket/IWebSocketService.hpp"
#include "kestrane/services/websocket/control_api/PendingBitmapRequests.hpp"
#include "kestrane/services/websocket/control_api/ResourceRecords.hpp"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {
class IBusService;
}

namespace kestrane::ws::control_api {

// What the requester takes from the application around it.
struct RequesterEnvironment {
    // Where the content agent puts downloaded assets (icons among them).
    std::filesystem::path cacheDirectory;
    // The signed-in user's id, the empty text while nobody is.
    std::function<std::string()> userId = [] { return std::string(); };
    PendingBitmapRequests::Clock clock = [] { return std::chrono::steady_clock::now(); };
    // How often parked icon requests older than their maximum age are dropped.
    std::chrono::milliseconds cleanupInterval = std::chrono::minutes(5);
    // How long a toggle waits for the agent to answer its command before the controller hears it is not confirmed.
    std::chrono::milliseconds toggleConfirmationWait = std::chrono::seconds(10);
};

// Icon files larger than this are not sent to controllers.
inline constexpr std::uintmax_t kMaxIconFileBytes = 4 * 1024 * 1024;

// Answers the messages of registered controllers: looks each action up in a fixed table and runs its
// handler, which replies to the controller itself. Keeps what the handlers answer from (the content lists,
// the engine's states, the current voice, the discovery expiry), fed by the bus service's signals, and
// pushes changes to every registered controller through broadcastResponse. Main thread only.
class ControlApiDataRequester : public QObject {
    Q_OBJECT
public:
    ControlApiDataRequester(IBusService* busService, RequesterEnvironment environment, QObject* parent = nullptr);

    // Runs the action's handler; returns the fallback reply for an unknown action, otherwise nothing.
    std::optional<nlohmann::json> requestData(const MessageData& messageData);
    // Drops every parked icon request unanswered.
    void clearPendingRequests();
    // One clean-up run over the parked icon requests (the timer runs it every cleanupInterval).
    void cleanUpPendingRequests();
    std::size_t pendingAssetCount() const { return pendingBitmapRequests_.size(); }

signals:
    void broadcastResponse(nlohmann::json response, std::string urlPath);

public slots:
    void onUserSettingsUpdated(nlohmann::json payload);

private slots:
    void onGetAllResourcesResponse(nlohmann::json payload);
    void requestStatuses(nlohmann::json payload);
    void requestAllStatuses();
    void onSwitchCommandAnswered(nlohmann::json reply);
    void storeDiscoveryCollectionInfo(nlohmann::json payload);
    void storeCurrentVoiceId(nlohmann::json payload);
    void onGetCurrentVoiceResponse(nlohmann::json payload);
    void onHearMyselfStatus(bool enabled);
    void onVoiceChangerStatus(bool enabled);
    void onBackgroundEffectStatus(nlohmann::json payload);
    void onBackgroundSoundsStateChanged(bool isEnabled);
    void onMuteMicStatusChanged(bool isEnabled);
    void onNotifyAssetAvailableEvent(nlohmann::json payload);

private:
    using Handler = std::optional<nlohmann::json> (ControlApiDataRequester::*)(const MessageData&);
    enum class Toggle { VoiceChanger, HearMyself, Background, MuteMic };

    // Resource lists.
    std::optional<nlohmann::json> getVoices(const MessageData& messageData);
    std::optional<nlohmann::json> getMemes(const MessageData& messageData);
    std::optional<nlohmann::json> getAllSoundboard(const MessageData& messageData);
    nlohmann::json voicesReply(const std::string& id, const std::string& action) const;
    nlohmann::json memesReply(const std::string& id, const std::string& action) const;
    nlohmann::json soundboardsReply(const std::string& action) const;
    void pushLists();

    // Status toggles.
    std::optional<nlohmann::json> getVoiceChangerStatus(const MessageData& messageData);
    std::optional<nlohmann::json> getHearMyselfStatus(const MessageData& messageData);
    std::optional<nlohmann::json> getBackgroundEffectStatus(const MessageData& messageData);
    std::optional<nlohmann::json> getMuteMicStatus(const MessageData& messageData);
    std::optional<nlohmann::json> toggleVoiceChanger(const MessageData& messageData);
    std::optional<nlohmann::json> toggleHearMyVoice(const MessageData& messageData);
    std::optional<nlohmann::json> toggleBackground(const MessageData& messageData);
    std::optional<nlohmann::json> toggleMuteMic(const MessageData& messageData);
    nlohmann::json statusMessage(Toggle toggle, const std::string& id) const;
    // The status message answering a request, pushed to every registered controller.
    nlohmann::json pushStatus(Toggle toggle, const MessageData& messageData);
    // Sends the command; the toggle event follows once the agent answers it.
    std::optional<nlohmann::json> toggle(Toggle toggle, const MessageData& messageData, std::optional<bool> target);
    // Keeps the reported state; pushes it when it changed.
    void storeStatus(Toggle toggle, bool enabled);
    // Tells the controllers, once, that the request whose command has this id is not confirmed yet.
    void tellUnconfirmed(Toggle toggle, const std::string& commandId);
    void pushUnconfirmed(Toggle toggle, const std::string& requestId, std::string why);
    std::optional<bool>& status(Toggle toggle);
    const std::optional<bool>& status(Toggle toggle) const;

    // Voice selection and parameters.
    std::optional<nlohmann::json> loadVoice(const MessageData& messageData);
    std::optional<nlohmann::json> getCurrentVoice(const MessageData& messageData);
    std::optional<nlohmann::json> setCurrentVoiceParameter(const MessageData& messageData);
    nlohmann::json currentVoiceObject() const;

    // Sound playback.
    std::optional<nlohmann::json> playMeme(const MessageData& messageData);
    std::optional<nlohmann::json> stopAllMemeSounds(const MessageData& messageData);

    // Icons.
    std::optional<nlohmann::json> getBitmap(const MessageData& messageData);
    void sendGetBitmapResponse(const MessageData& request, const std::filesystem::path& iconPath,
                               const std::string& content, const QByteArray& bytes);

    // User and voice rotation.
    std::optional<nlohmann::json> getUser(const MessageData& messageData);
    std::optional<nlohmann::json> getRotatoryVoicesRemainingTime(const MessageData& messageData);

    std::optional<nlohmann::json> commandNotImplemented(const MessageData& messageData);
    void push(nlohmann::json event);
    void send(nlohmann::json command);
    void reportError(std::string_view title, std::string_view detail);
    void connectBusSignals();

    IBusService* busService_;
    RequesterEnvironment environment_;
    std::string resourcesVersion_;
    nlohmann::json voices_ = nlohmann::json::array();
    nlohmann::json memes_ = nlohmann::json::array();
    nlohmann::json soundboards_ = nlohmann::json::array();
    std::string currentVoiceId_;
    nlohmann::json currentVoiceParameters_ = nlohmann::json::object();
    std::int64_t discoveryExpiresInSeconds_ = 0;
    std::chrono::steady_clock::time_point discoveryReceivedAt_{};
    std::optional<bool> hearMyselfStatus_;
    std::optional<bool> voiceChangerStatus_;
    std::optional<bool> backgroundEffectStatus_;
    std::optional<bool> muteMicStatus_;
    // Toggle requests whose commands the agent has not answered yet, by state.
    struct PendingToggle {
        std::string id;  // the controller's
        bool target = false;
        // The bus command's, which the agent's answer carries (controllers may reuse their ids).
        std::string commandId;
        // Whether the controllers heard that it is not confirmed.
        bool told = false;
    };
    std::array<std::deque<PendingToggle>, 4> pendingToggles_;
    std::map<std::string, IconReference> iconReferences_;
    std::map<std::string, SoundPlaybackOptions> soundOptions_;
    std::map<std::string_view, Handler> actionTable_;
    PendingBitmapRequests pendingBitmapRequests_;
    QTimer cleanupTimer_;
};

}  // namespace kestrane::ws::control_api
