#include "kestrane/services/metrics/MetricsFields.hpp"

#include <fmt/format.h>

#include <chrono>

namespace kestrane::metrics {

using nlohmann::json;

const json* findMember(const json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> readOptionalString(const json& object, std::string_view key) {
    const json* value = findMember(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<json> readOptionalObject(const json& object, std::string_view key) {
    const json* value = findMember(object, key);
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    return *value;
}

std::optional<std::string> readDurationSeconds(const json& object, std::string_view key) {
    const json* value = findMember(object, key);
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const float seconds = value->get<float>() / 1000.0F;
    return fmt::format("{:.{}f}", seconds, 3);
}

SoundHit buildSoundMetricsProperties(const json& properties, const std::set<std::string, std::less<>>& connectedApps) {
    const auto text = [&](std::string_view key) { return readOptionalString(properties, key).value_or(""); };
    return {text("sound_name"), text("sound_id"), text("collection_name"), text("collection_id"), connectedApps};
}

std::int64_t currentTimeMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrane::metrics
