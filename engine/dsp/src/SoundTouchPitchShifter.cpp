#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include <soundtouch/SoundTouch.h>

namespace kestrane::dsp {

SoundTouchPitchShifter::SoundTouchPitchShifter(float sampleRate)
    : sampleRate_(sampleRate), processor_(std::make_unique<soundtouch::SoundTouch>()) {
  processor_->clear();
  processor_->setSampleRate(static_cast<unsigned>(static_cast<std::int64_t>(sampleRate_)));
  processor_->setChannels(1);
  processor_->setSetting(SETTING_SEQUENCE_MS, 40);
  processor_->setSetting(SETTING_OVERLAP_MS, 8);
  processor_->setSetting(SETTING_SEEKWINDOW_MS, 16);
  processor_->setSetting(SETTING_USE_QUICKSEEK, 0);
  processor_->setSetting(SETTING_USE_AA_FILTER, 0);
  processor_->setSetting(SETTING_AA_FILTER_LENGTH, 32);
}

SoundTouchPitchShifter::~SoundTouchPitchShifter() = default;

std::int64_t SoundTouchPitchShifter::process(const float* input, float* output, float semitones, std::uint32_t count) {
  processor_->setPitchSemiTones(semitones);
  processor_->putSamples(input, count);
  return processor_->receiveSamples(output, count);
}

} // namespace kestrane::dsp
