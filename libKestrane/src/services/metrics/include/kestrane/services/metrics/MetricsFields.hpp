#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/analytics/SoundHit.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Reading the parts of a metrics message the events are built from. None of these throws on a value of an
// unexpected type: it counts as absent.
namespace kestrane::metrics {

// The member under key of an object; none for an absent key or a value that is no object.
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key);
std::optional<std::string> readOptionalString(const nlohmann::json& object, std::string_view key);
std::optional<nlohmann::json> readOptionalObject(const nlohmann::json& object, std::string_view key);
// A number of milliseconds as seconds with three decimals ("1.500"); nothing for a non-number (a boolean
// included) or an absent key.
std::optional<std::string> readDurationSeconds(const nlohmann::json& object, std::string_view key);

// The four texts of a front-end sound hit (empty when absent or not texts) and the applications recording
// at that moment.
SoundHit buildSoundMetricsProperties(const nlohmann::json& properties,
                                     const std::set<std::string, std::less<>>& connectedApps);

// Milliseconds since the Unix epoch by the wall clock.
std::int64_t currentTimeMillis();

}  // namespace kestrane::metrics
