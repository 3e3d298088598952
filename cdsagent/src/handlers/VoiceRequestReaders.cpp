/*
 * Turns the JSON of voice requests into typed values for creating a voice, updating it or changing
 * its parameters. The three public readers share the helpers for optional members and the
 * parameter list. Required members are read with at() or a require function, optional ones through
 * optionalMember, and bad input ends in an exception, so no half-filled request is returned.
 */
#include "kestrane/cdsagent/handlers/VoiceRequestReaders.hpp"

#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/handlers/RequestChecks.hpp"

#include <optional>
#include <string>

namespace kestrane::cdsa::domain::messages::handlers {

namespace {

// The member when the request has it and it is not null.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // The pointer refers into the request object and is valid only as long as that object is.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// An absent or null member gives no value, but an empty array gives an empty list, which an update
// counts as a change.
std::optional<std::vector<CustomVoiceParameter>> readOptionalParameters(const nlohmann::json& object) {
    const auto* parameters = optionalMember(object, "parameters");
    return parameters == nullptr ? std::nullopt : std::optional(readVoiceParameters(*parameters));
}

// The icon names a file of the download folder, which is sent and then deleted. An empty name sends no
// icon, so it is no icon: there is no file to delete afterwards either.
std::optional<std::string> readOptionalIcon(const nlohmann::json& object) {
    const auto* icon = optionalMember(object, "icon");
    if (icon == nullptr)
        return std::nullopt;
    auto name = icon->get<std::string>();
    if (name.empty())
        return std::nullopt;
    if (!isPlainFileName(name))
        throw MessageHandlerException(kMalformedRequest, "Request must have a plain file name in 'icon'");
    return name;
}

}  // namespace

// Throws unless given an array whose elements all have a 'name' string and a 'value'. The value
// stays raw JSON, so numbers, texts and even null pass through unconverted.
std::vector<CustomVoiceParameter> readVoiceParameters(const nlohmann::json& parameters) {
    std::vector<CustomVoiceParameter> list;
    for (const auto& element : parameters.get<std::vector<nlohmann::json>>()) {
        list.push_back({element.at("name").get<std::string>(), element.at("value")});
    }
    return list;
}

CustomVoiceRequest readCustomVoiceRequest(const nlohmann::json& object) {
    CustomVoiceRequest request;
    request.voiceParentId = requireGuidText(object, "voiceParentId");
    request.name = object.at("name").get<std::string>();
    request.parameters = readOptionalParameters(object);
    request.icon = readOptionalIcon(object);
    return request;
}

// Only the resource id is mandatory; the name, parameters and icon stay unset when absent or null.
CustomVoiceUpdate readCustomVoiceUpdate(const nlohmann::json& object) {
    CustomVoiceUpdate update;
    update.resourceId = Guid::fromText(object.at("resourceId").get<std::string>());
    if (const auto* name = optionalMember(object, "name"))
        update.name = name->get<std::string>();
    update.parameters = readOptionalParameters(object);
    update.icon = readOptionalIcon(object);
    // At least one field must be set. A null name or an empty icon name alone is rejected, while
    // an empty parameters array or an empty name text counts as a change.
    if (update.resourceId.isNil() || (!update.name && !update.parameters && !update.icon)) {
        throw MessageHandlerException(kMalformedRequest, "There are nothing to update");
    }
    return update;
}

VoiceParametersChange readVoiceParametersChange(const nlohmann::json& object) {
    VoiceParametersChange change;
    change.resourceId = requireGuidText(object, "resourceId");
    // Parameters are required here: a missing member throws in at(), and a null fails the array
    // conversion.
    change.parameters = readVoiceParameters(object.at("parameters"));
    return change;
}

}  // namespace kestrane::cdsa::domain::messages::handlers
