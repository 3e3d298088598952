#include "kestrane/audioagent/service/EventMessagesNotifier.hpp"

#include "kestrane/audioagent/service/AgentMessage.hpp"
#include "kestrane/audioagent/service/StreamEventPayloads.hpp"

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

void EventMessagesNotifier::publish(std::string_view type, json object) {
    bus::Message message{{bus::toNumber(bus::Channel::Events), 0, bus::kProtocolVersion}, json::object(), {}};
    withType(message, type);
    withId(message, bus::MessageId::generate());
    withObject(message, std::move(object));
    sender_.send(std::move(message));
}

void EventMessagesNotifier::onVoiceSelected(const std::string& voiceId, const json& metrics) {
    publish("voiceSelected", {{"id", voiceId}, {"forwardedMetrics", metrics}});
}

void EventMessagesNotifier::onVoiceParameterModified(const std::string& voiceId, const std::string& name,
                                                     float oldValue, float newValue, const json& metrics) {
    publish("VoiceParameterModified", {{"voiceId", voiceId},
                                       {"name", name},
                                       {"oldValue", oldValue},
                                       {"newValue", newValue},
                                       {"forwardedMetrics", metrics}});
}

void EventMessagesNotifier::onSoundStateChanged(const std::string& soundId, std::int32_t state, const json& metrics) {
    publish("soundStateChanged", {{"id", soundId}, {"state", state}, {"forwardedMetrics", metrics}});
}

void EventMessagesNotifier::onStreamingStarted(const StreamDevices& devices) {
    publish("AudioStreamChanged", streamStartedPayload(devices));
}

void EventMessagesNotifier::onStreamingFailed(const Error& error, const std::optional<StreamDevices>& devices) {
    publish("AudioStreamChanged", streamFailedPayload(error, devices));
}

void EventMessagesNotifier::onStreamingStopped(StreamFinishedReason reason,
                                               const std::optional<StreamDevices>& devices) {
    publish("AudioStreamChanged", streamStoppedPayload(reason, devices));
}

void EventMessagesNotifier::onStreamXruns(const StreamXruns& totals) {
    publish("AudioStreamXruns", {{"underruns", totals.underruns},
                                 {"overruns", totals.overruns},
                                 {"driftCorrections", totals.driftCorrections}});
}

void EventMessagesNotifier::onAudioSessionStarted(const AudioClientSession& session) {
    publish("AudioSessionStarted", toJson(session));
}

void EventMessagesNotifier::onAudioSessionEnded(const AudioSessionMetrics& metrics) {
    publish("AudioSessionEnded", toJson(metrics));
}

void EventMessagesNotifier::onGlobalAudioSessionEnded(const GlobalAudioSessionMetrics& metrics) {
    publish("GlobalAudioSessionEnded", toJson(metrics));
}

void EventMessagesNotifier::onVoiceUnselected(const VoiceUsageMetrics& metrics) {
    publish("VoiceUnselected", toJson(metrics));
}

}  // namespace kestrane::audioagent
