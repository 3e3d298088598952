#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

namespace kestrane::ws::control_api {
namespace {

// A sound the catalogue has not described yet plays at full volume rather than silently.
SoundPlaybackOptions unknownSoundOptions() {
    SoundPlaybackOptions options;
    options.volume = 1.0;
    return options;
}

}  // namespace

std::optional<nlohmann::json> ControlApiDataRequester::playMeme(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    const auto soundId = request.payload.at("FileName").get<std::string>();
    // Both edges of a key press play alike; the sound's mode decides what a second play does.
    request.payload.at("IsKeyDown").get<bool>();
    const auto options = soundOptions_.find(soundId);
    send({{"type", "playSound"},
          {"object", playSoundObject(soundId, options == soundOptions_.end() ? unknownSoundOptions() : options->second)}});
    auto reply = actionAck(request);
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::stopAllMemeSounds(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    send({{"type", "stopAllSounds"}});
    auto reply = actionAck(request);
    messageData.sender->sendClientResponse(reply);
    return reply;
}

}  // namespace kestrane::ws::control_api
