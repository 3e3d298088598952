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

namespace kestrane {

// Plays the sharing platform's sounds that the front end asks for ("PlayHotSound") through the audio agent's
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

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void playCommunityHotSound(const nlohmann::json& payload);

private:
    void download(const std::string& url, const std::string& id, const std::filesystem::path& file);
    void onHotSoundDownloaded(const std::filesystem::path& partial, const std::filesystem::path& file,
                              const std::string& id);
    void onHotSoundDownloadFailed(const std::filesystem::path& partial, const RestResponse& response);
    void sendPlaySound(const std::filesystem::path& file, const std::string& id);
    void sendHotSoundError(HotSoundError code, const std::string& description);

    std::shared_ptr<IBusService> busService_;
    agents::auth::IAuthTokenProvider* authTokenProvider_;
    IRestClient* restClient_;
    std::filesystem::path soundFolder_;
    BusClientHandlers handlers_;
    rest::CompletionGate gate_;
};

// "ErrorDownloadingCommunityHotSound", "ErrorPlayingCommunityHotSound"; the empty text for any other code.
std::string_view hotSoundErrorName(SoundService::HotSoundError code);

}  // namespace kestrane
