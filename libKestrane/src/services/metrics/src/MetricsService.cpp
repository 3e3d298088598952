#include "kestrane/services/metrics/MetricsService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/analytics/IMetrics.hpp"
#include "kestrane/services/metrics/MetricsErrors.hpp"
#include "kestrane/services/metrics/MetricsFields.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

using nlohmann::json;
using metrics::MetricsError;

MetricsService::MetricsService(IMetrics& metrics, const ILocaleHelper& localeHelper, MetricsHost host, QObject* parent)
    : IBusClient(parent),
      metrics_(metrics),
      localeHelper_(localeHelper),
      host_(std::move(host)),
      handlers_(buildHandlerTable()) {}

BusClientHandlers MetricsService::buildHandlerTable() {
    // Each entry goes through the virtual operation, so a derived service sees every message it handles.
    const auto call = [this](void (IMetricsService::*operation)(const json&)) {
        return [this, operation](const json& payload) { (this->*operation)(payload); };
    };
    return BusClientHandlers(
        "MetricsService",
        {
            {"voiceChangerStateChanged", call(&IMetricsService::voiceChangerStatusChanged)},
            {"hearMyselfStateChanged", call(&IMetricsService::setHearMyself)},
            {"AudioSessionStarted", call(&IMetricsService::AudioSessionStarted)},
            {"AudioSessionEnded", call(&IMetricsService::AudioSessionEnded)},
            {"SendMetrics", call(&IMetricsService::SendMetrics)},
            {"applicationOpen", call(&IMetricsService::applicationOpen)},
            {"applicationClose", call(&IMetricsService::applicationClose)},
            {"AudioStreamStarted", call(&IMetricsService::AudioStreamStarted)},
            {"audioStreamStopped", call(&IMetricsService::audioStreamStopped)},
            {"StartAudioStreamFailed", call(&IMetricsService::StartAudioStreamFailed)},
            {"GlobalAudioSessionEnded", call(&IMetricsService::GlobalAudioSessionEnded)},
            {"VoiceUnselected", call(&IMetricsService::VoiceUnselected)},
        });
}

void MetricsService::processMessage(const std::string& messageType, const json& payload) {
    checkAppVersionIfNeeded(payload);
    handlers_.dispatch(messageType, payload);
}

void MetricsService::checkAppVersionIfNeeded(const json& payload) {
    if (metrics_.hasAppVersion())
        return;
    const auto sourceType = metrics::readOptionalString(payload, "sourceType");
    if (sourceType != "UI")
        return;
    const auto version = metrics::readOptionalString(payload, "sourceVersion");
    if (!version)
        return;
    metrics_.setAppVersion(*version);
    // By type and version only: a front-end message may carry an authorisation code.
    const std::string line = fmt::format("'checkAppVersionIfNeeded' UI message received {} appVersion: {}",
                                         metrics::readOptionalString(payload, "type").value_or(""), *version);
    spdlog::debug("{}", line);
    agents::bus::CrashReporter::addBreadcrumb(line);
}

void MetricsService::onClientsListUpdated(std::set<std::string, std::less<>> clientList) {
    spdlog::debug("[MetricsService::onClientsListUpdated]: {} connected apps", clientList.size());
    connectedApps_ = std::move(clientList);
}

void MetricsService::SendMetrics(const json& message) {
    static constexpr std::string_view kType = "SendMetrics";
    spdlog::debug("'{}' message received", kType);
    const auto object = metrics::readOptionalObject(message, "object");
    if (!object) {
        metrics::reportMessageError(kType, message, MetricsError::NoObject);
        return;
    }
    const auto eventName = metrics::readOptionalString(*object, "event_name");
    if (!eventName) {
        spdlog::debug("Missing {} key in metrics message", "event_name");
        metrics::reportMessageError(kType, message, MetricsError::NoEventName);
        return;
    }
    auto properties = metrics::readOptionalObject(*object, "event_properties");
    if (!properties) {
        spdlog::debug("Missing {} key in metrics message", "event_properties");
        metrics::reportMessageError(kType, message, MetricsError::NoEventProperties);
        properties = json::object();
    }
    if (*eventName == "SoundHit") {
        const SoundHit hit = metrics::buildSoundMetricsProperties(*properties, connectedApps_);
        if (hit.sound_name.empty() || hit.sound_id.empty() || hit.collection_name.empty() || hit.collection_id.empty())
            metrics::reportMessageError(kType, message, MetricsError::IncompleteSoundHit);
        metrics_.addSoundHit(hit);
    } else {
        (void)metrics_.trackEvent(*eventName, *properties);
    }
    emit notifyFrontEnd(rendeval::Message(json{{"type", kType}, {"object", json::object()}}));
}

void MetricsService::enqueue(const std::string& eventName, const json& properties) {
    // The properties may hold the names of every program the user runs: they go to the debug level only.
    spdlog::info("{} event enqueued", eventName);
    spdlog::debug("{} event enqueued with {}", eventName, properties.dump(4, ' ', false, json::error_handler_t::replace));
    metrics_.addEvent(eventName, properties);
}

}  // namespace kestrane
