#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::ws::control_api {
namespace {

// The voice that turns the voice changer's effect off, under its short name.
constexpr std::string_view kNoEffectAlias = "nofx";
constexpr const char* kNoEffectVoiceId = "df6454f1-8eb2-4092-9ccc-fb51219f6291";

// A number or boolean narrowed to single precision, as the engine holds parameter values.
float parameterValue(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    return value.get<float>();
}

}  // namespace

nlohmann::json ControlApiDataRequester::currentVoiceObject() const {
    return {{"voiceID", currentVoiceId_}, {"Parameters", currentVoiceParameters_}};
}

std::optional<nlohmann::json> ControlApiDataRequester::loadVoice(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    std::string voiceId = request.payload.at("voiceId").get<std::string>();
    spdlog::debug("ControlApiService::loadVoice(): [{}]", voiceId);
    if (voiceId == kNoEffectAlias)
        voiceId = kNoEffectVoiceId;
    send({{"type", "selectVoice"}, {"object", {{"id", voiceId}}}});
    auto reply = actionAck(request);
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::getCurrentVoice(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    auto reply = actionAck(request);
    reply["actionObject"] = currentVoiceObject();
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::setCurrentVoiceParameter(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    const auto name = request.payload.at("parameterName").get<std::string>();
    const float value = parameterValue(request.payload.at("parameterValue").at("value"));
    send({{"type", "setVoiceParameter"}, {"object", {{"name", name}, {"value", static_cast<double>(value)}}}});
    nlohmann::json reply{{"actionType", request.action}, {"actionObject", currentVoiceObject()}};
    messageData.sender->sendClientResponse(reply);
    return reply;
}

void ControlApiDataRequester::storeCurrentVoiceId(nlohmann::json payload) {
    spdlog::debug("ControlApiService::storeCurrentVoice(): [{}]", redactedForLog(payload));
    except::reportUnhandledException("ControlApiDataRequester::storeCurrentVoiceId", [&] {
        currentVoiceId_ = payload.at("object").at("id").get<std::string>();
        // The agent's handler takes no object: one here would be logged as unexpected.
        send({{"type", "getVoiceParameters"}});
        const auto id = newEventId();
        push({{"actionID", id},
              {"actionId", id},
              {"actionObject", {{"voiceID", currentVoiceId_}}},
              {"actionType", "voiceChangedEvent"},
              {"appVersion", kAppVersion}});
    });
}

void ControlApiDataRequester::onGetCurrentVoiceResponse(nlohmann::json payload) {
    spdlog::debug("ControlApiService::onGetCurrentVoiceResponse(): [{}]", redactedForLog(payload));
    except::reportUnhandledException("ControlApiDataRequester::onGetCurrentVoiceResponse", [&] {
        // Both read before either is stored.
        auto id = payload.at("object").at("id").get<std::string>();
        auto parameters = payload.at("object").at("parameters");
        currentVoiceId_ = std::move(id);
        currentVoiceParameters_ = std::move(parameters);
    });
}

}  // namespace kestrane::ws::control_api
