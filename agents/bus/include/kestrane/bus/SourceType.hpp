#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrane::agents::bus {

// Kind of bus participant; the name travels on the wire in "sourceType".
enum class SourceType : std::uint8_t {
    Unknown = 0,
    DemoAgent = 1,
    CDSAgent = 2,
    Broker = 3,
    AudioAgent = 4,
    UI = 5,
    WebSocketsAgent = 6,
    AccountsAgent = 7,
    UpdaterAgent = 8,
    MetricsAgent = 9,
    SettingsAgent = 10,
    FeatureFlagsAgent = 11,
};

// The empty text for a value outside the table.
std::string_view sourceTypeName(SourceType type);

// Exact, case-sensitive match against the names; no match gives no value.
std::optional<SourceType> sourceTypeFromName(std::string_view name);

}  // namespace kestrane::agents::bus
