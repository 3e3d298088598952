#include "kestrane/audioagent/service/AudioSessionMetricsTracker.hpp"

#include "kestrane/audioagent/service/TaggedLog.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"

namespace kestrane::audioagent {

namespace {

constexpr std::string_view kMetricsTrackerTag = "AudioSessionMetricsTracker";

using soundboard::SoundPlayState;

bool hasEnded(std::int32_t state) {
    return state == static_cast<std::int32_t>(SoundPlayState::Stopped) ||
           state == static_cast<std::int32_t>(SoundPlayState::Failed);
}

}  // namespace

AudioSessionMetricsTracker::AudioSessionMetricsTracker(ISessionMetricsListener& listener, Sources sources)
    : listener_(listener),
      globalSession_(std::move(sources.globalSession)),
      now_(sources.now),
      voiceChanger_(sources.voiceChangerOn, sources.now),
      hearMyself_(sources.hearMyselfOn, sources.now),
      voiceUsage_(std::move(sources.xruns), sources.now) {}

void AudioSessionMetricsTracker::onClientSessionStarted(const AudioClientSession& session) {
    std::lock_guard lock(mutex_);
    const auto client = clients_.insert_or_assign(session.clientId, AudioSessionMetricsBuilder(session, now_)).first;
    if (!global_)
        global_.emplace(now_);
    const std::string voice = voiceUsage_.currentVoiceName();
    if (!voice.empty()) {
        client->second.addVoice(voice);
        global_->addVoice(voice);
    }
    for (const std::string& sound : playingSounds_) {
        client->second.addSound(sound);
        global_->addSound(sound);
    }
    global_->addApplication(session.clientName);
    voiceUsage_.addApplication(session.clientName);
    listener_.onAudioSessionStarted(session);
}

void AudioSessionMetricsTracker::onClientSessionEnded(const AudioClientSession& session,
                                                      const GlobalAudioSession& global) {
    std::lock_guard lock(mutex_);
    const auto client = clients_.find(session.clientId);
    if (client == clients_.end()) {
        logTagged(spdlog::level::err, kMetricsTrackerTag, "Can't find the audio session metrics for specified client_id={}",
                  session.clientId);
        return;
    }
    listener_.onAudioSessionEnded(client->second.build(global, voiceChanger_, hearMyself_));
    clients_.erase(client);
}

void AudioSessionMetricsTracker::onGlobalSessionEnded(const GlobalAudioSession& session) {
    std::lock_guard lock(mutex_);
    if (!global_) {
        logTagged(spdlog::level::err, kMetricsTrackerTag,
                  "Can't build the global audio session metrics. Global audio session is invalid!");
        return;
    }
    listener_.onGlobalAudioSessionEnded(global_->build(session, voiceChanger_, hearMyself_));
    global_.reset();
}

void AudioSessionMetricsTracker::onVoiceSelected(const std::string& voiceId, const nlohmann::json&) {
    const auto global = globalSession_();
    std::lock_guard lock(mutex_);
    // The voice in use selected again is no change: its predecessor was reported when it was replaced.
    if (voiceId == voiceUsage_.currentVoiceId())
        return;
    voiceUsage_.setCurrentVoice(voiceId, voiceId);
    if (!voiceUsage_.previousVoiceId().empty()) {
        listener_.onVoiceUnselected(voiceUsage_.build(global, VoiceUsageIndex::Previous, voiceChanger_, hearMyself_));
    }
    voiceUsage_.clearApplications();
    if (global) {
        for (const AudioClientSession& client : global->clientSessions)
            voiceUsage_.addApplication(client.clientName);
    }
    addVoiceEverywhere(voiceId);
}

void AudioSessionMetricsTracker::onSoundStateChanged(const std::string& soundId, std::int32_t state,
                                                     const nlohmann::json&) {
    std::lock_guard lock(mutex_);
    if (state == static_cast<std::int32_t>(SoundPlayState::Created)) {
        playingSounds_.insert(soundId);
        addSoundEverywhere(soundId);
    } else if (hasEnded(state)) {
        playingSounds_.erase(soundId);
    }
}

std::int64_t AudioSessionMetricsTracker::setHearMyself(bool on) {
    std::lock_guard lock(mutex_);
    const std::int64_t run = hearMyself_.currentRunMs();
    logTagged(spdlog::level::debug, kMetricsTrackerTag, "Hear-myself switched {}, the last run lasted {} ms", on ? "on" : "off",
              run);
    hearMyself_.setOn(on);
    return on ? 0 : run;
}

std::int64_t AudioSessionMetricsTracker::setVoiceChanger(bool on) {
    std::lock_guard lock(mutex_);
    const std::int64_t run = voiceChanger_.currentRunMs();
    logTagged(spdlog::level::debug, kMetricsTrackerTag, "Voice changer switched {}, the last run lasted {} ms", on ? "on" : "off",
              run);
    voiceChanger_.setOn(on);
    return on ? 0 : run;
}

void AudioSessionMetricsTracker::reportLastVoiceUsage() {
    const auto global = globalSession_();
    std::lock_guard lock(mutex_);
    if (voiceUsage_.currentVoiceId().empty())
        return;
    listener_.onVoiceUnselected(voiceUsage_.build(global, VoiceUsageIndex::Current, voiceChanger_, hearMyself_));
}

void AudioSessionMetricsTracker::addSoundEverywhere(const std::string& name) {
    for (auto& [id, client] : clients_)
        client.addSound(name);
    if (global_)
        global_->addSound(name);
}

void AudioSessionMetricsTracker::addVoiceEverywhere(const std::string& name) {
    for (auto& [id, client] : clients_)
        client.addVoice(name);
    if (global_)
        global_->addVoice(name);
}

}  // namespace kestrane::audioagent
