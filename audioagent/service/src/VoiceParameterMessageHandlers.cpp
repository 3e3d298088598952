#include "kestrane/audioagent/service/VoiceParameterMessageHandlers.hpp"

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/TaggedLog.hpp"

#include <array>
#include <functional>
#include <utility>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

namespace {

// Written name, then the descriptor member it is read from.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDescriptorMembers{
    {{"value", "value"},
     {"default", "default"},
     {"maxValue", "maxvalue"},
     {"minValue", "minvalue"},
     {"typeController", "typeController"},
     {"displayNormalized", "displayNormalized"}}};

// Calls visit(key, value) for each member of an object, each element of an array (its index as key), or
// the value itself (empty key).
void forEachItem(const json& value, const std::function<void(const std::string&, const json&)>& visit) {
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            visit(key, item);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            visit(std::to_string(i), value[i]);
    } else {
        visit("", value);
    }
}

}  // namespace

json flattenVoiceParameters(const json& descriptors) {
    json parameters = json::array();
    forEachItem(descriptors, [&parameters](const std::string&, const json& group) {
        forEachItem(group, [&parameters](const std::string& name, const json& descriptor) {
            if (!descriptor.is_object()) {
                throw json::type_error::create(
                    302, std::string("parameter descriptor must be object, but is ") + descriptor.type_name(),
                    &descriptor);
            }
            json element{{"name", name}};
            for (const auto& [written, read] : kDescriptorMembers)
                element[written] = descriptor.value(read, json());
            if (const auto keys = descriptor.find("listOfKeys"); keys != descriptor.end())
                element["listOfKeys"] = *keys;
            parameters.push_back(std::move(element));
        });
    });
    return parameters;
}

std::optional<bus::Message> GetVoiceParameteresMessageHandler::body(const AgentMessage& request) {
    const auto voice = valueOrThrow(engine_.getCurrentVoice());
    const auto descriptors = valueOrThrow(engine_.getVoiceParameters());
    try {
        return makeReplyWithObject(
            request, {{"id", voice}, {"voice", voice}, {"parameters", flattenVoiceParameters(descriptors)}});
    } catch (const std::exception& error) {
        logTagged(spdlog::level::err, "GetVoiceParameteresMessageHandler",
                  "exception occured while retrieveing voice parameters, exc={}", error.what());
        return makeErrorReply(request, {ErrorCode::DeviceOrStreamFailure, error.what()});
    }
}

std::optional<bus::Message> SetVoiceParameterMessageHandler::body(const AgentMessage& request) {
    const auto name = valueOrThrow(readRequiredText(*request.object, "name"));
    const auto value = valueOrThrow(readRequiredFloat(*request.object, "value"));
    valueOrThrow(engine_.setVoiceParameter(name, value, request.objectValue("forwardedMetrics", nullptr)));
    return makeReply(request);
}

}  // namespace kestrane::audioagent
