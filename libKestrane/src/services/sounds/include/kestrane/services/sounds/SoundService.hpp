#pragma once

#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/rest/CompletionGate.hpp"
#include "kestrane/services/rest/IRestClient.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QAudioOutput;
class QMediaPlayer;

namespace kestrane {

// Beeps on the system's default output (as it was when the service was made) whenever the audio agent reports
// that the voice changer or hearing oneself was switched on or off: a new beep cuts one still playing short.
// It also plays the sharing platform's sounds that the front end asks for ("PlayHotSound") through the audio agent's
// soundboard: each is downloaded once into the sound folder, which is emptied when the service is made, as
// "<id>.<extension of the URL>", and then played with "playRestart". The front end learns that the sound was
// sent to the agent, or why not; a download refused as unauthorised is told to the token provider instead.
// Lives on the thread that created it, where its downloads complete.
class SoundService final : public IBusClient {
    Q_OBJECT
public:
    enum class HotSoundError : std::int32_t { Downloading = 0, Playing = 1 };

    SoundService(std::shared_ptr<IBusService> busService, agents::auth::IAuthTokenProvider* authTokenProvider,
                 IRestClient* restClient, std::filesystem::path soundFolder, QObject* parent = nullptr);
    ~SoundService() override;

public slots:
    void onVoiceChangerStateChanged(bool newState);
    void onHearMyselfStateChanged(bool newState);
    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

public:
    void playCommunityHotSound(const nlohmann::json& payload);
    // One of the built-in sounds under qrc:/sounds/, by its file name.
    void playInterfaceSound(const QString& fileName);

private:
    void download(const std::string& url, const std::string& id, const std::filesystem::path& file);
    void onHotSoundDownloaded(const std::filesystem::path& partial, const std::filesystem::path& file,
                              const std::string& id);
    void onHotSoundDownloadFailed(const std::filesystem::path& partial, const RestResponse& response);
    void sendPlaySound(const std::filesystem::path& file, const std::string& id);
    void sendHotSoundError(HotSoundError code, const std::string& description);

    std::shared_ptr<IBusService> busService_;
    std::unique_ptr<QMediaPlayer> player_;
    agents::auth::IAuthTokenProvider* authTokenProvider_;
    IRestClient* restClient_;
    // Goes before the player that plays into it.
    std::unique_ptr<QAudioOutput> audioOutput_;
    std::filesystem::path soundFolder_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
};

// "ErrorDownloadingCommunityHotSound", "ErrorPlayingCommunityHotSound"; the empty text for any other code.
std::string_view hotSoundErrorName(SoundService::HotSoundError code);

}  // namespace kestrane
