#include "kestrane/bus/SourceType.hpp"

#include <array>

namespace kestrane::agents::bus {

namespace {
constexpr std::array<std::string_view, 12> kSourceTypeNames{
    "Unknown",         "DemoAgent",     "CDSAgent",     "Broker",       "AudioAgent",    "UI",
    "WebSocketsAgent", "AccountsAgent", "UpdaterAgent", "MetricsAgent", "SettingsAgent", "FeatureFlagsAgent"};
}

std::string_view sourceTypeName(SourceType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kSourceTypeNames.size() ? kSourceTypeNames[index] : std::string_view{};
}

std::optional<SourceType> sourceTypeFromName(std::string_view name) {
    for (std::size_t index = 0; index < kSourceTypeNames.size(); ++index) {
        if (kSourceTypeNames[index] == name) {
            return static_cast<SourceType>(index);
        }
    }
    return std::nullopt;
}

}  // namespace kestrane::agents::bus
