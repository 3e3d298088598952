/*
 * Turns two kinds of event into sound. Switch reports from the bus go straight to the local player
 * as beeps, while a "PlayHotSound" message passes through the handler table to a check of its
 * fields, then to the cached file or a download, and ends as a command to the audio agent.
 * Downloads complete later through callbacks wrapped by the gate, which the destructor closes
 * first. Each request that is turned down or fails is answered with an error, except a 401, which
 * goes to the token provider alone.
 */
#include "kestrane/services/sounds/SoundService.hpp"

#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/custom/PlainName.hpp"
#include "kestrane/services/custom/ServiceMessages.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>

namespace kestrane {

namespace {

using nlohmann::json;

// The last part of the URL after its last '/', and of that the part after its last '.' (each the whole text
// when the mark is missing): a query stays part of it.
std::string extensionOf(const std::string& url) {
    // For "/sounds/abc.mp3?v=2" this is "abc.mp3?v=2", and the extension is "mp3?v=2"; for
    // "/sounds/plain" both are "plain".
    const std::string last = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    return last.substr(last.rfind('.') == std::string::npos ? 0 : last.rfind('.') + 1);
}

// Whether there is a file worth playing: an empty one counts as missing and is fetched again. The
// error is tested last because file_size reports a failure as the largest value of its type, which
// would pass the test for more than zero.
bool hasSound(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > 0 && !error;
}

}  // namespace

std::string_view hotSoundErrorName(SoundService::HotSoundError code) {
    switch (code) {
    case SoundService::HotSoundError::Downloading:
        return "ErrorDownloadingCommunityHotSound";
    case SoundService::HotSoundError::Playing:
        return "ErrorPlayingCommunityHotSound";
    }
    // Reached only by a number cast to the enumeration that is neither 0 nor 1.
    return "";
}

SoundService::SoundService(std::shared_ptr<IBusService> busService,
                           agents::auth::IAuthTokenProvider* authTokenProvider, IRestClient* restClient,
                           std::filesystem::path soundFolder, QObject* parent)
    : IBusClient(parent),
      busService_(std::move(busService)),
      authTokenProvider_(authTokenProvider),
      restClient_(restClient),
      soundFolder_(std::move(soundFolder)),
      handlers_("SoundService", {{"PlayHotSound", [this](const json& payload) { playCommunityHotSound(payload); }}}),
      gate_(this, "SoundService::onHotSoundDownload") {
    // With this object as the receiver, Qt drops both connections when the service is destroyed.
    connect(busService_.get(), &IBusService::hearMyselfStateChanged, this, &SoundService::onHearMyselfStateChanged);
    connect(busService_.get(), &IBusService::voiceChangerStateChanged, this,
            &SoundService::onVoiceChangerStateChanged);
    player_ = std::make_unique<QMediaPlayer>();
    audioOutput_ = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
    audioOutput_->setVolume(1.0F);
    player_->setAudioOutput(audioOutput_.get());

    spdlog::debug("Clearing tamsel sound temporal folder -> {}", soundFolder_.generic_string());
    std::error_code error;
    // Takes away the folder itself, not just its content. The overload with an error code is used
    // so that a failure ends in a warning and the service still starts.
    std::filesystem::remove_all(soundFolder_, error);
    // A sound left from an earlier run is downloaded again anyway: each is replaced whole when it arrives.
    if (error)
        spdlog::warn("The sound folder {} could not be emptied: {}", soundFolder_.generic_string(), error.message());
}

// The body runs while the members are still alive: the wrapped download callbacks hold a pointer
// to this object, and the REST client that keeps them is not owned here and can outlive it.
SoundService::~SoundService() { gate_.close(); }

void SoundService::onVoiceChangerStateChanged(bool newState) {
    playInterfaceSound(newState ? QStringLiteral("VoiceChangerBeepOn.wav") : QStringLiteral("VoiceChangerBeepOff.wav"));
}

void SoundService::onHearMyselfStateChanged(bool newState) {
    playInterfaceSound(newState ? QStringLiteral("HearMySelfBeepOn.wav") : QStringLiteral("HearMySelfBeepOff.wav"));
}

void SoundService::playInterfaceSound(const QString& fileName) {
    // The player keeps a source it is given again, and a restart of it may then be cut to nothing: each beep
    // is loaded anew.
    player_->setSource(QUrl());
    player_->setSource(QUrl(QStringLiteral("qrc:/sounds/") + fileName));
    player_->play();
}

// The payload handed on is the whole message, with its "type"; the sound's fields are one level
// down, under "object".
void SoundService::processMessage(const std::string& messageType, const json& payload) {
    handlers_.dispatch(messageType, payload);
}

// Answers a malformed request at once with the Playing code; a cached sound is sent to the agent
// within this call, and any other after its download.
void SoundService::playCommunityHotSound(const json& payload) {
    // The order matters: indexing a constant JSON object with a key it lacks is undefined, so each
    // key is looked for before it is used.
    if (!payload.is_object() || !payload.contains("object") || !payload["object"].is_object() ||
        !payload["object"].contains("url") || !payload["object"].contains("id")) {
        sendHotSoundError(HotSoundError::Playing, fmt::format("Invalid message format: {}", payload.dump()));
        return;
    }
    const auto url = payload["object"]["url"].get<std::string>();
    const auto id = payload["object"]["id"].get<std::string>();
    // The identifier "123" with a URL ending in "abc.mp3" gives "123.mp3". The URL's own file name
    // is not kept, so two identifiers with the same URL get a file each.
    const auto name = fmt::format("{}.{}", id, extensionOf(url));
    // The name comes from the page: it must stay one file inside the sound folder.
    if (!isPlainName(name)) {
        sendHotSoundError(HotSoundError::Playing, fmt::format("Invalid message format: {}", payload.dump()));
        return;
    }
    // Goes through char8_t because a path made from plain char is read in the platform's narrow
    // encoding, which need not be the UTF-8 that JSON text holds.
    const auto file = soundFolder_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
    // The cache goes by identifier and extension, not by URL: a new URL for a known identifier
    // with the same extension plays the file already there.
    if (hasSound(file)) {
        sendPlaySound(file, id);
        return;
    }
    download(url, id, file);
}

void SoundService::download(const std::string& url, const std::string& id, const std::filesystem::path& file) {
    // Into a name of its own, so that a sound is never played half-written nor an error page kept as one.
    const auto partial = soundFolder_ / temporaryName("tmp_");
    RestRequest request(url);
    request.downloadPath = partial;
    // The callbacks capture their paths and the identifier by value, since the references passed
    // in belong to a caller that has returned by the time they run.
    restClient_->get(
        request,
        gate_.wrap([this, partial, file, id](const RestResponse&) { onHotSoundDownloaded(partial, file, id); }),
        gate_.wrap([this, partial](const RestResponse& response) { onHotSoundDownloadFailed(partial, response); }),
        true);
}

void SoundService::onHotSoundDownloaded(const std::filesystem::path& partial, const std::filesystem::path& file,
                                        const std::string& id) {
    spdlog::debug("playCommunityHotSound: Sound downloaded, requesting to be played");
    // Must come before the command, which names the final path. Both names are in the same folder,
    // so this is a move within one file system that replaces any file of that name, as when the
    // same sound was asked for twice before the first copy arrived.
    std::filesystem::rename(partial, file);
    sendPlaySound(file, id);
}

void SoundService::onHotSoundDownloadFailed(const std::filesystem::path& partial, const RestResponse& response) {
    std::error_code ignored;
    // The error code is ignored because there may be no partial file to remove.
    std::filesystem::remove(partial, ignored);
    // Returns without an answer to the front end, so a page waiting for this sound hears nothing
    // from here.
    if (response.statusCode == 401) {
        spdlog::debug("playCommunityHotSound: 401 error");
        authTokenProvider_->onUnauthorized();
        return;
    }
    sendHotSoundError(HotSoundError::Downloading,
                      fmt::format("Invalid message format: {}", rest::restResponseToJson(response, -1)));
}

// Both the cached and the freshly downloaded sound end here. The path is written with forward
// slashes and as UTF-8, as JSON text requires.
void SoundService::sendPlaySound(const std::filesystem::path& file, const std::string& id) {
    const std::u8string path = file.generic_u8string();
    busService_->sendMessage(
        {{"type", "playSound"},
         {"object", {{"id", id}, {"path", std::string(path.begin(), path.end())}, {"reproductionMode", "playRestart"}}}},
        agents::bus::toNumber(agents::bus::Channel::Commands));
    // Confirms that the command was handed to the bus, not that the sound was heard; the
    // identifier lets the front end match it to its request.
    emit notifyFrontEnd(rendeval::Message(json{{"type", "PlayHotSound"}, {"object", {{"id", id}}}}));
}

// Reports a failure in three places: crash reporter, log and front end. The first two get the
// error's name, while the front end gets its number, 0 for a download and 1 for a request that
// could not be played.
void SoundService::sendHotSoundError(HotSoundError code, const std::string& description) {
    const auto name = hotSoundErrorName(code);
    agents::bus::CrashReporter::captureException(name, description);
    spdlog::error("{} -> {}", name, description);
    emit notifyFrontEnd(rendeval::Message(
        json{{"type", "PlayHotSound"},
             {"error", {{"code", static_cast<std::int32_t>(code)}, {"description", description}}}}));
}

}  // namespace kestrane
