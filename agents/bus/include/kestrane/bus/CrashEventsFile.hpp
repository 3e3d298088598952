#pragma once

#include "kestrane/json/Json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// The crash reporter's JSON-lines file, bounded against events that outside input can cause at any
// rate (every bad request is one). Per cause, the first linesPerPeriod lines of each period are
// written, the rest only counted; the count goes out as one "suppressed" line with the cause's next
// line after the period. A file that would grow beyond maxBytes is renamed to the same name with
// ".1" (replacing the one before) and started anew, so the two together stay below 2 x maxBytes.
// Not thread-safe: the crash reporter calls it under its lock.
class CrashEventsFile {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t linesPerPeriod = 10;
        Clock::duration period = std::chrono::minutes(1);
        std::uintmax_t maxBytes = 1024 * 1024;
    };

    CrashEventsFile(std::filesystem::path path, Limits limits);

    // False when the line could not be written (it is not retried).
    bool write(std::string_view cause, const nlohmann::json& line, Clock::time_point now = Clock::now());

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path rotatedPath() const;

private:
    struct Period {
        Clock::time_point start;
        std::size_t written = 0;
        std::size_t suppressed = 0;
    };

    bool append(const nlohmann::json& line);

    const std::filesystem::path path_;
    const Limits limits_;
    std::map<std::string, Period, std::less<>> periods_;
};

}  // namespace kestrane::agents::bus
