/*
 * Turns breadcrumbs, exceptions and messages into JSON lines for a CrashEventsFile, filled in from
 * settings kept in one process-wide state. init() opens the way to the file from the database
 * path, so setDatabasePath() must come before it; until then captures write no lines. Environment,
 * release and user id are read at each capture and may change later. The state's mutex guards the
 * settings and also serializes use of the events file.
 */
#include "kestrane/bus/CrashReporter.hpp"

#include "kestrane/bus/CrashEventsFile.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>
#include <optional>

namespace kestrane::agents::bus {

namespace {
struct CrashReportState {
    std::mutex mutex;
    std::string environment;
    std::string dsn;
    std::string release;
    std::filesystem::path databasePath;
    std::filesystem::path handlerPath;
    std::optional<std::string> userId;
    // Present once started with a database folder.
    std::optional<CrashEventsFile> events;
};

// Built on first use, which the language makes safe when several threads arrive at once.
CrashReportState& state() {
    static CrashReportState instance;
    return instance;
}

std::int64_t unixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Outside input (a service's error body, a request's text) reaches the reports: each text keeps its head.
std::string bounded(std::string_view text) {
    if (text.size() <= CrashReporter::kMaxTextBytes)
        return std::string(text);
    // The limit counts bytes, so the cut may split a UTF-8 character; the events file replaces
    // broken bytes when it dumps the line. A text 10 bytes over the limit keeps its head and ends
    // with a note of 10 more bytes, so the result is somewhat longer than the limit itself.
    return fmt::format("{}... [{} more bytes cut at the limit of {} bytes]",
                       text.substr(0, CrashReporter::kMaxTextBytes), text.size() - CrashReporter::kMaxTextBytes,
                       CrashReporter::kMaxTextBytes);
}

// Caller holds the state's mutex.
void writeLine(CrashReportState& current, std::string_view cause, const nlohmann::json& line) {
    if (!current.events)
        return;
    // False means a failed write or a new cause refused by a full table; a suppressed line counts
    // as success and logs nothing here.
    if (!current.events->write(cause, line)) {
        spdlog::warn("Crash report could not be written to {}", current.databasePath.string());
    }
}
}  // namespace

void CrashReporter::setEnvironment(std::string environment) {
    std::lock_guard lock(state().mutex);
    state().environment = std::move(environment);
}

void CrashReporter::setDsn(std::string dsn) {
    std::lock_guard lock(state().mutex);
    state().dsn = std::move(dsn);
}

void CrashReporter::setRelease(std::string release) {
    std::lock_guard lock(state().mutex);
    state().release = std::move(release);
}

void CrashReporter::setDatabasePath(const std::filesystem::path& path) {
    std::lock_guard lock(state().mutex);
    state().databasePath = path;
}

void CrashReporter::setHandlerPath(const std::filesystem::path& path) {
    std::lock_guard lock(state().mutex);
    state().handlerPath = path;
}

// Returns 0 on success and 1 when the folder cannot be created. Without a database path it also
// succeeds, and no events file is set up.
int CrashReporter::init() {
    std::lock_guard lock(state().mutex);
    CrashReportState& current = state();
    if (!current.databasePath.empty()) {
        std::error_code error;
        // A folder that already exists is no error.
        std::filesystem::create_directories(current.databasePath, error);
        if (error) {
            spdlog::error("Crash reporting cannot use {}: {}", current.databasePath.string(), error.message());
            return 1;
        }
    }
    // Calling init() again replaces the events object, so the counts per cause start over.
    if (!current.databasePath.empty())
        current.events.emplace(current.databasePath / kEventsFileName, CrashEventsFile::Limits{});
    return 0;
}

// Takes the event by value so that a caller can move it in, and replaces any fingerprint it
// already has.
nlohmann::json CrashReporter::setFingerprint(nlohmann::json event, std::string_view fingerprint) {
    event["fingerprint"] = nlohmann::json::array({fingerprint});
    return event;
}

void CrashReporter::addBreadcrumb(std::string_view whole) {
    // Cutting and logging need no shared state, so they come before the lock and do not hold up
    // other threads.
    const std::string message = bounded(whole);
    spdlog::debug("Crash-report breadcrumb: {}", message);
    std::lock_guard lock(state().mutex);
    // All breadcrumbs share one cause, and so one allowance of lines per period.
    writeLine(state(), "breadcrumb",
              {{"breadcrumb", {{"type", "default"}, {"message", message}, {"timestamp", unixMilliseconds()}}}});
}

void CrashReporter::captureException(std::string_view wholeType, std::string_view wholeValue) {
    const std::string type = bounded(wholeType);
    const std::string value = bounded(wholeValue);
    spdlog::warn("Crash-report event: {}: {}", type, value);
    std::lock_guard lock(state().mutex);
    CrashReportState& current = state();
    nlohmann::json event = {
        {"event_id", Uuid::generate().toString()},
        {"timestamp", unixMilliseconds()},
        {"level", "error"},
        {"environment", current.environment},
        {"release", current.release},
        {"exception", {{"values", nlohmann::json::array({{{"type", type}, {"value", value}}})}}},
    };
    // Until an id is set, the event has no "user" member at all, rather than an empty one.
    if (current.userId) {
        event["user"] = {{"id", *current.userId}};
    }
    // The cut type is the cause, so repeats of one exception type share an allowance even when
    // their values differ.
    writeLine(current, type, {{"event", setFingerprint(std::move(event), kFingerprint)}});
}

void CrashReporter::captureMessage(std::string_view level, std::string_view logger, std::string_view wholeMessage) {
    const std::string message = bounded(wholeMessage);
    std::lock_guard lock(state().mutex);
    CrashReportState& current = state();
    nlohmann::json event = {
        {"event_id", Uuid::generate().toString()},
        {"timestamp", unixMilliseconds()},
        {"level", level},
        {"logger", logger},
        {"environment", current.environment},
        {"release", current.release},
        {"message", {{"formatted", message}}},
    };
    if (current.userId) {
        event["user"] = {{"id", *current.userId}};
    }
    // One bound per logger: messages carry outside data, so their texts are no cause of their own.
    writeLine(current, fmt::format("message:{}", logger), {{"event", std::move(event)}});
}

void CrashReporter::setUserId(std::string_view id) {
    std::lock_guard lock(state().mutex);
    state().userId = std::string(id);
}

}  // namespace kestrane::agents::bus
