/*
 * Builds the JSON texts that the analytics sender posts: single session and custom events, and the
 * batch that wraps a run of them. An event becomes text when it is queued, and buildBatch later
 * joins those texts without parsing them, so each must already be valid JSON. The session start is
 * taken once and repeated in each event, while the user id, device id and address are read when a
 * batch is built.
 */
#include "kestrane/services/analytics/MParticleBatch.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/appsession/AppSession.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

// Adds the quotes and escapes, so a quote inside a name cannot end the JSON string early. Text
// that is not UTF-8 makes dump() throw json::type_error, which the build methods let through.
std::string jsonString(const std::string& text) { return nlohmann::json(text).dump(); }

// Objects and arrays travel as their compact text; the collector takes flat attributes only.
nlohmann::json flatAttributes(const nlohmann::json& properties) {
    nlohmann::json attributes = nlohmann::json::object();
    for (const auto& [key, value] : properties.items()) {
        // The list [1,2] becomes the string "[1,2]"; numbers, booleans, strings and null keep
        // their type.
        attributes[key] = value.is_structured() ? nlohmann::json(value.dump()) : value;
    }
    return attributes;
}

}  // namespace

// The session start is read through identity_, so identity_ must be declared before
// sessionStartMs_ in the class.
MParticleBatch::MParticleBatch(std::uint64_t maxEventBytes, BatchIdentity identity)
    : identity_(std::move(identity)), sessionStartMs_(identity_.nowMs()), maxEventBytes_(maxEventBytes) {}

std::string MParticleBatch::buildSessionEvent(const std::string& name) const {
    return fmt::format("{{\n"
                       "            \"event_type\": {},\n"
                       "            \"data\": {{\n"
                       "                \"session_start_unixtime_ms\": {},\n"
                       "                \"timestamp_unixtime_ms\" : {}\n"
                       "                }}\n"
                       "            }}",
                       jsonString(name), sessionStartMs_, identity_.nowMs());
}

std::string MParticleBatch::buildCustomEvent(const std::string& name, nlohmann::json properties) const {
    // The keyed writes below would throw on an array or a plain value, so such properties are
    // replaced by an empty object and their content is lost.
    if (!properties.is_object()) {
        properties = nlohmann::json::object();
    }
    const std::string version = appVersion();
    // Set after the caller's properties so that these values win over keys of the same name.
    properties["kestrane_system"] = "kestrane-v3";
    properties["operating_system"] = identity_.osName;
    properties["operating_system_version"] = identity_.osVersion;
    properties["app_version"] = version;
    // The event is still built with the empty version; a version set later does not reach events
    // already turned into text.
    if (version.empty()) {
        const std::string note = fmt::format("Building MParticle event '{}', app version is empty", name);
        spdlog::debug(note);
        agents::bus::CrashReporter::addBreadcrumb(note);
    }
    return fmt::format("{{\n"
                       "            \"event_type\": \"custom_event\",\n"
                       "            \"data\": {{\n"
                       "                \"session_start_unixtime_ms\": {},\n"
                       "                \"custom_event_type\": \"transaction\",\n"
                       "                \"event_name\": {},\n"
                       "                \"timestamp_unixtime_ms\": {},\n"
                       "                \"custom_attributes\": {}\n"
                       "                }}\n"
                       "            }}",
                       sessionStartMs_, jsonString(name), identity_.nowMs(), flatAttributes(properties).dump());
}

std::string MParticleBatch::buildBatch(std::deque<std::string>::const_iterator first,
                                       std::deque<std::string>::const_iterator last) {
    std::string events;
    for (auto event = first; event != last; ++event) {
        if (event != first) {
            events += ',';
        }
        events += *event;
    }
    const std::string device = jsonString(deviceId());
    std::string batch = fmt::format("{{\n"
                                    "            \"events\": [ {} ],\n"
                                    "            \"schema_version\": 2,\n"
                                    "            \"environment\": \"production\",\n"
                                    "            \"mp_deviceid\": {},\n"
                                    "            \"device_info\": {{\n"
                                    "                \"platform\": \"Android\",\n"
                                    "                \"android_uuid\": {}\n"
                                    "            }},\n"
                                    "            \"user_identities\": {{\n"
                                    "                \"customer_id\": {}\n"
                                    "            }},\n"
                                    "            \"context\": {{\n"
                                    "                \"data_plan\": {{\n"
                                    "                    \"plan_id\": \"kestrane_v3\"\n"
                                    "                }}\n"
                                    "            }},\n"
                                    "            \"ip\": {}\n"
                                    "            }}",
                                    events, device, device, jsonString(userId_), jsonString(userIp()));
    // A missing id is only reported: the batch is still returned. When AppSession has no user
    // either, nothing is reported.
    if (userId_.empty() && !AppSession::instance().userId().empty()) {
        constexpr const char* kMissingUser = "Building MParticle batch, user id is empty while it should not...";
        spdlog::error(kMissingUser);
        agents::bus::CrashReporter::addBreadcrumb(batch);
        agents::bus::CrashReporter::captureException("User id is empty", kMissingUser);
    }
    return batch;
}

void MParticleBatch::setAppVersion(std::string version) {
    std::lock_guard lock(sharedTextsMutex_);
    appVersion_ = std::move(version);
}

std::string MParticleBatch::appVersion() const {
    // The copy is made under the lock; a reference would be read after its release, while
    // setAppVersion may be replacing the text.
    std::lock_guard lock(sharedTextsMutex_);
    return appVersion_;
}

void MParticleBatch::setUserIp(std::string ip) {
    std::lock_guard lock(sharedTextsMutex_);
    userIp_ = std::move(ip);
}

std::string MParticleBatch::userIp() const {
    std::lock_guard lock(sharedTextsMutex_);
    return userIp_;
}

const std::string& MParticleBatch::deviceId() {
    // The provider is asked on the first call only, and a missing one gives an empty id. If it
    // throws, call_once stays unfinished and the next call asks again.
    std::call_once(deviceIdOnce_, [this] { deviceId_ = identity_.deviceId ? identity_.deviceId() : std::string(); });
    return deviceId_;
}

}  // namespace kestrane
