#include "EngineSoundboard.hpp"

#include <string>

namespace kestrane::core {

EngineSoundboard::EngineSoundboard(EventHandler& events, VoicePackageContent& packageContent)
    : events_(events),
      packageContent_(packageContent),
      soundboard_(*this, static_cast<soundboard::IPlayStateCommander*>(this)) {}

void EngineSoundboard::setOutputSampleRate(float sampleRate) {
    sampleRate_.store(sampleRate);
    soundboard_.setOutputSampleRate(sampleRate);
}

SoundboardPort::Result EngineSoundboard::play(std::string_view soundId, std::string_view path,
                                              const PlayOptions& options) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const soundboard::SoundHandle handle = soundboard_.playSound(soundId, file, options.loop, false, options.muteVoice,
                                                                 options.volume, true, false, sampleRate_.load());
    return handle == 0 ? Result::failed : Result::ok;
}

void EngineSoundboard::postPlayState(soundboard::SoundPlayStateChange change) {
    events_.postPlayState(change.soundId, static_cast<std::int32_t>(change.previous),
                          static_cast<std::int32_t>(change.current));
}

}  // namespace kestrane::core
