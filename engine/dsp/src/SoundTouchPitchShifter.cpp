#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <vector>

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

void SoundTouchPitchShifter::preallocate(std::uint32_t maxCount, float maxSemitones) {
  std::vector<float> silence(maxCount);
  std::vector<float> output(maxCount);
  // The extremes need the largest intermediate buffers; a few rounds each let the backlog settle.
  for (const float semitones : {maxSemitones, -maxSemitones, 0.0f}) {
    for (int round = 0; round < 8; ++round) process(silence.data(), output.data(), semitones, maxCount);
  }
  processor_->clear();
}

} // namespace kestrane::dsp
