/*
 * Keeps the moment the program started and builds the JSON records for opening and closing the
 * application.
 */
#include "kestrane/desktop/ApplicationRecords.hpp"

#include <atomic>

namespace kestrane::desktop {

namespace {

// Held as a plain tick count so that it can be atomic. Until recordProgramStart runs it is 0, and
// programStart gives the clock's epoch.
std::atomic<std::chrono::steady_clock::rep> startTicks{0};

}  // namespace

void recordProgramStart(std::chrono::steady_clock::time_point start) {
    startTicks = start.time_since_epoch().count();
}

std::chrono::steady_clock::time_point programStart() {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(startTicks.load()));
}

nlohmann::json applicationOpenRecord(std::chrono::nanoseconds sinceStart, bool boot) {
    // Cut to whole milliseconds, then written in seconds: 1,234,567,890 ns become 1234 ms and
    // 1.234.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return {{"type", "applicationOpen"},
            {"object",
             {{"timeToAppOpen", static_cast<double>(milliseconds) / 1000.0}, {"appOpenType", boot ? "automatic" : "manual"}}}};
}

nlohmann::json applicationCloseRecord(const std::optional<std::string>& forcedCloseReason) {
    nlohmann::json record{{"type", "applicationClose"}};
    // Without a reason the record has no "object" key at all.
    if (forcedCloseReason)
        record["object"] = {{"forcedCloseReason", *forcedCloseReason}};
    return record;
}

}  // namespace kestrane::desktop
