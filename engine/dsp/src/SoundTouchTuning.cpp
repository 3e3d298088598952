#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <cstdint>

namespace kestrane::dsp {

void tuneSoundTouchForVoice(soundtouch::SoundTouch& processor, float sampleRate) {
  processor.clear();
  processor.setSampleRate(static_cast<unsigned>(static_cast<std::int64_t>(sampleRate)));
  processor.setChannels(1);
  processor.setSetting(SETTING_SEQUENCE_MS, 40);
  processor.setSetting(SETTING_OVERLAP_MS, 8);
  processor.setSetting(SETTING_SEEKWINDOW_MS, 16);
  processor.setSetting(SETTING_USE_QUICKSEEK, 0);
  processor.setSetting(SETTING_USE_AA_FILTER, 0);
  processor.setSetting(SETTING_AA_FILTER_LENGTH, 32);
}

} // namespace kestrane::dsp
