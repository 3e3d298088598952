#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

namespace kestrane::dsp {

SoundTouchPitchShifter::SoundTouchPitchShifter(float sampleRate)
    : sampleRate_(sampleRate), processor_(std::make_unique<soundtouch::SoundTouch>()) {
  tuneSoundTouchForVoice(*processor_, sampleRate_);
}

SoundTouchPitchShifter::~SoundTouchPitchShifter() = default;

std::int64_t SoundTouchPitchShifter::process(const float* input, float* output, float semitones, std::uint32_t count) {
  processor_->setPitchSemiTones(semitones);
  processor_->putSamples(input, count);
  return processor_->receiveSamples(output, count);
}

} // namespace kestrane::dsp
