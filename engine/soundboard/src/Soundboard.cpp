#include "kestrane/soundboard/Soundboard.hpp"

#include <algorithm>

namespace kestrane::soundboard {

namespace {

// Two sounds summed: the level each is limited above, and 1 dB more.
constexpr float limiterThresholdDb = -7.9314713f;
constexpr float initialSampleRate = 44100.0f;
constexpr float fadeSeconds = 0.002f;

dsp::EnvelopeGainComputer makeLimiter() {
    return {0.0f, 20.0f, limiterThresholdDb, 20.0f, 500.0f, 0.0f, initialSampleRate};
}

}  // namespace

Soundboard::MixStage::MixStage(Read readMix)
    : read(readMix),
      left(maxMixFrames),
      right(maxMixFrames),
      targetLimiter(makeLimiter()),
      soundsLimiter(makeLimiter()) {}

Soundboard::Soundboard(AudioFileContext& files, IPlayStateCommander* commander, const SoundClock& clock)
    : loader_(files),
      library_(&loader_, clock),
      player_(library_, commander),
      voice_(&VSoundboardPlayer::readVoiceMix),
      monitor_(&VSoundboardPlayer::readMonitorMix) {}

Soundboard::~Soundboard() {
    player_.shutdown();
    library_.clear();
}

void Soundboard::pullSamples(float* left, float* right, std::size_t frames) {
    if (isEnabled()) {
        player_.readMonitorMix(left, right, frames);
    } else {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

SoundHandle Soundboard::playSound(std::string_view id, const std::filesystem::path& path, bool loop,
                                  bool muteOtherSounds, bool muteVoice, float volume, bool sendToVAD, bool fade,
                                  float sampleRate) {
    SoundOptions options;
    options.soundId = id;
    options.loop = loop;
    options.muteOtherSounds = muteOtherSounds;
    options.muteVoice = muteVoice;
    options.volume = volume;
    options.sendToVAD = sendToVAD;
    options.fadeIn = {fade, 1, fadeSeconds, 0.0f};
    options.fadeOut = {fade, 1, fadeSeconds, 0.0f};
    // Keyed by the whole path: files of one name in different folders are different sounds.
    options.fileHandle = library_.addSound(path.string(), path, static_cast<int>(sampleRate));
    if (options.fileHandle == 0) {
        return 0;
    }
    const SoundHandle handle = library_.makeHandle(id);
    return ifQueued(handle, player_.play(handle, options));
}

SoundHandle Soundboard::pauseSound(std::string_view id) {
    const SoundHandle handle = library_.makeHandle(id);
    return ifQueued(handle, player_.pause(handle));
}

SoundHandle Soundboard::resumeSound(std::string_view id) {
    const SoundHandle handle = library_.makeHandle(id);
    return ifQueued(handle, player_.resume(handle));
}

SoundHandle Soundboard::stopSound(std::string_view id) {
    const SoundHandle handle = library_.makeHandle(id);
    return ifQueued(handle, player_.stop(handle));
}

SoundHandle Soundboard::setSoundVolume(std::string_view id, float volume) {
    const SoundHandle handle = library_.makeHandle(id);
    return ifQueued(handle, player_.setVolume(handle, volume));
}

bool Soundboard::stopAllSounds() { return player_.stopAll(); }

std::size_t Soundboard::purgeExpiredSounds() {
    player_.releaseFinished();
    return library_.purgeExpired();
}

void Soundboard::setOutputSampleRate(float sampleRate) {
    for (MixStage* stage : {&voice_, &monitor_}) {
        stage->targetLimiter.setSampleRate(sampleRate);
        stage->soundsLimiter.setSampleRate(sampleRate);
    }
}

bool Soundboard::process(std::size_t frames) { return player_.process(frames); }

void Soundboard::addMix(MixStage& stage, float* left, float* right, std::size_t frames) {
    if (player_.getActiveCount(false) == 0) {
        player_.flushMixes();
        return;
    }
    frames = std::min(frames, maxMixFrames);
    std::fill_n(stage.left.begin(), frames, 0.0f);
    std::fill_n(stage.right.begin(), frames, 0.0f);
    (player_.*stage.read)(stage.left.data(), stage.right.data(), frames);
    if (right != nullptr) {
        stage.targetLimiter.processStereo(left, right, frames);
        stage.soundsLimiter.processStereo(stage.left.data(), stage.right.data(), frames);
    } else {
        stage.targetLimiter.processMono(left, frames);
        stage.soundsLimiter.processMono(stage.left.data(), frames);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = std::clamp(left[i] + stage.left[i], -1.0f, 1.0f);
    }
    if (right != nullptr) {
        for (std::size_t i = 0; i < frames; ++i) {
            right[i] = std::clamp(right[i] + stage.right[i], -1.0f, 1.0f);
        }
    }
}

void Soundboard::addVoiceMixStereo(float* left, float* right, std::size_t frames) {
    addMix(voice_, left, right, frames);
}
void Soundboard::addVoiceMix(float* samples, std::size_t frames) { addMix(voice_, samples, nullptr, frames); }
void Soundboard::addMonitorMixStereo(float* left, float* right, std::size_t frames) {
    addMix(monitor_, left, right, frames);
}
void Soundboard::addMonitorMix(float* samples, std::size_t frames) { addMix(monitor_, samples, nullptr, frames); }

}  // namespace kestrane::soundboard
