#include "kestrane/cdsagent/common/JsonUtils.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::cdsa::common {

namespace JsonUtils {

namespace {

[[noreturn]] void refuse(std::string_view text, const std::string& key) {
    throw InvalidFormatException(fmt::format("{} {}", text, key));
}

[[noreturn]] void refuseParseError(std::string_view tag, const std::string& key,
                                   const nlohmann::json::parse_error& error) {
    sendExceptionReport(tag, "cannot parse field [{}]: {}", key, error.what());
    throw InvalidFormatException(fmt::format("cannot parse field {} -> {}", key, error.what()));
}

Validator mustBeString(const std::string& key) {
    return [key](const nlohmann::json& value) {
        if (!value.is_string())
            refuse("value must be an string", key);
    };
}

Validator mustBeUnsigned(const std::string& key) {
    return [key](const nlohmann::json& value) {
        if (!value.is_number_unsigned())
            refuse("value must be an unsigned number", key);
    };
}

}  // namespace

nlohmann::json parseJson(const nlohmann::json& object, const std::string& key) {
    try {
        if (object.is_object()) {
            if (const auto found = object.find(key); found != object.end())
                return *found;
        }
    } catch (const nlohmann::json::parse_error& error) {
        refuseParseError("JsonUtils::parseJson()", key, error);
    }
    refuse("cannot find field", key);
}

template <typename T>
T parseValue(const nlohmann::json& object, const std::string& key, const Validator& validator) {
    try {
        nlohmann::json value = parseJson(object, key);
        validator(value);
        return value.get<T>();
    } catch (const nlohmann::json::parse_error& error) {
        refuseParseError("JsonUtils::parseValue()", key, error);
    }
}

template std::uint32_t parseValue<std::uint32_t>(const nlohmann::json&, const std::string&, const Validator&);
template float parseValue<float>(const nlohmann::json&, const std::string&, const Validator&);
template std::string parseValue<std::string>(const nlohmann::json&, const std::string&, const Validator&);
template std::uint64_t parseValue<std::uint64_t>(const nlohmann::json&, const std::string&, const Validator&);
template bool parseValue<bool>(const nlohmann::json&, const std::string&, const Validator&);

std::string parseString(const nlohmann::json& object, const std::string& key) {
    return parseValue<std::string>(object, key, mustBeString(key));
}

std::optional<std::string> parseOptionalString(const nlohmann::json& object, const std::string& key) {
    try {
        return parseString(object, key);
    } catch (...) {
        return std::nullopt;
    }
}

bool parseBool(const nlohmann::json& object, const std::string& key) {
    return parseValue<bool>(object, key, [key](const nlohmann::json& value) {
        if (!value.is_boolean())
            refuse("value must be a boolean", key);
    });
}

float parseFloat(const nlohmann::json& object, const std::string& key) {
    return parseValue<float>(object, key, [key](const nlohmann::json& value) {
        if (value.is_number())
            return;
        spdlog::warn("Parsing error of the field duration with type {} and value {} ", value.type_name(), value.dump());
        refuse("value must be a float number", key);
    });
}

std::uint32_t parseUInt(const nlohmann::json& object, const std::string& key) {
    return static_cast<std::uint32_t>(parseValue<std::uint64_t>(object, key, mustBeUnsigned(key)));
}

std::uint64_t parseUInt64(const nlohmann::json& object, const std::string& key) {
    return parseValue<std::uint64_t>(object, key, mustBeUnsigned(key));
}

agents::bus::SemanticVersion parseSemver(const nlohmann::json& object, const std::string& key) {
    const auto text = parseValue<std::string>(object, key, mustBeString(key));
    const auto version = agents::bus::SemanticVersion::parse(text);
    if (!version)
        refuse("value must be a valid semver string", key);
    return *version;
}

agents::bus::Uuid parseUuid(const nlohmann::json& object, const std::string& key) {
    return parseMessageId(object, key).uuid();
}

agents::bus::MessageId parseMessageId(const nlohmann::json& object, const std::string& key) {
    auto text = parseValue<std::string>(object, key, [key](const nlohmann::json& value) {
        if (!value.is_string()) {
            throw InvalidFormatException(
                fmt::format("{} value must be an string, while obtained: {}", key, value.type_name()));
        }
    });
    text = text.substr(0, text.find('|'));
    auto id = agents::bus::MessageId::fromText(text);
    if (id.isNil()) {
        throw InvalidFormatException(
            fmt::format("{} value must be a valid uuid string, while obtained: {}", key, text));
    }
    return id;
}

}  // namespace JsonUtils

nlohmann::json getConfigSection(const nlohmann::json& configuration, const std::string& path) {
    if (path == "$" || path.empty())
        return configuration;
    return nullptr;
}

}  // namespace kestrane::cdsa::common
