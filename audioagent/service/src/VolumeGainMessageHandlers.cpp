/*
 * Answers bus requests that read or change one of the engine's volume gains: the payload's `type`
 * text is looked up in a fixed table, and a missing or unknown one ends the request with an
 * exception before the engine is called.
 */
#include "kestrane/audioagent/service/VolumeGainMessageHandlers.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kestrane::audioagent {

namespace bus = agents::bus;

namespace {

constexpr std::array<std::pair<std::string_view, VolumeGainType>, 4> kGainTypes{
    {{"input", VolumeGainType::input},
     {"monitor", VolumeGainType::monitor},
     {"streaming", VolumeGainType::streaming},
     {"voiceChanger", VolumeGainType::voiceChanger}}};

VolumeGainType gainTypeOf(const nlohmann::json& object) {
    const auto text = valueOrThrow(readRequiredText(object, "type"));
    const auto type = findVolumeGainType(text);
    if (!type)
        throw Error{ErrorCode::InvalidValue, fmt::format("Invalid `type` field value={} of payload's object", text)};
    return *type;
}

}  // namespace

// The match is exact and case-sensitive: "voiceChanger" is found, "voicechanger" gives nullopt,
// which gainTypeOf() turns into an InvalidValue error.
std::optional<VolumeGainType> findVolumeGainType(std::string_view text) {
    for (const auto& [name, type] : kGainTypes) {
        if (name == text)
            return type;
    }
    return std::nullopt;
}

std::optional<bus::Message> GetVolumeGainMessageHandler::body(const AgentMessage& request) {
    const auto gain = valueOrThrow(engine_.getVolumeGain(gainTypeOf(*request.object)));
    return makeReplyWithObject(request, {{"value", static_cast<double>(gain)}});
}

std::optional<bus::Message> SetVolumeGainMessageHandler::body(const AgentMessage& request) {
    // Both fields are read before the engine is called, so a bad one leaves the gain unchanged.
    const auto value = valueOrThrow(readRequiredFloat(*request.object, "value"));
    valueOrThrow(engine_.setVolumeGain(gainTypeOf(*request.object), value));
    return makeReply(request);
}

}  // namespace kestrane::audioagent
