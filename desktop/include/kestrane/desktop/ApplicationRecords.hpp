#pragma once

#include "kestrane/json/Json.hpp"

#include <chrono>
#include <optional>
#include <string>

// The records that mark the application's opening and closing for the metrics service.
namespace kestrane::desktop {

// The entry's first moment on the steady clock, kept for the whole process.
void recordProgramStart(std::chrono::steady_clock::time_point start);
std::chrono::steady_clock::time_point programStart();

// {"type": "applicationOpen", "object": {"timeToAppOpen": whole milliseconds since the start in seconds,
// "appOpenType": "automatic" for a start at log-on, else "manual"}}.
nlohmann::json applicationOpenRecord(std::chrono::nanoseconds sinceStart, bool boot);
// {"type": "applicationClose"}, with {"forcedCloseReason": reason} as its object when there is one.
nlohmann::json applicationCloseRecord(const std::optional<std::string>& forcedCloseReason);

}  // namespace kestrane::desktop
