#pragma once

#include "kestrane/json/Json.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// The process-wide crash-report client. Nothing is sent anywhere: after init() every breadcrumb and
// every captured exception is logged and written as one JSON line to kEventsFileName in the database
// folder, within the bounds of CrashEventsFile (per kind of event a few lines a minute, the rest
// counted; the file rotated at 1 MiB). Each text of an entry keeps at most kMaxTextBytes, with a note of
// what was cut. Before init() they are only logged. No operation reports a failure to its caller.
class CrashReporter {
public:
    static constexpr std::string_view kEventsFileName = "crash-events.jsonl";
    static constexpr std::string_view kFingerprint = "crash-error";
    static constexpr std::size_t kMaxTextBytes = 4096;

    static void setEnvironment(std::string environment);
    static void setDsn(std::string dsn);
    static void setRelease(std::string release);
    static void setDatabasePath(const std::filesystem::path& path);
    static void setHandlerPath(const std::filesystem::path& path);

    // Starts reporting with the options set so far; 0 on success, non-zero when the database folder
    // cannot be created.
    static int init();

    // The hook every captured event passes through: its "fingerprint" becomes [fingerprint].
    static nlohmann::json setFingerprint(nlohmann::json event, std::string_view fingerprint);

    static void addBreadcrumb(std::string_view message);
    static void captureException(std::string_view type, std::string_view value);
    // A notable event that is no exception: a message event of that level under that logger name. Not
    // logged; the caller logs what it wants.
    static void captureMessage(std::string_view level, std::string_view logger, std::string_view message);
    static void setUserId(std::string_view id);
};

}  // namespace kestrane::agents::bus
