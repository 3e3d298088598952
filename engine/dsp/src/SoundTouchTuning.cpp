/*
 * Sets up a SoundTouch processor for mono voice, emptying it first, so samples still queued in it
 * are lost.
 */
#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <cstdint>

namespace kestrane::dsp {

void tuneSoundTouchForVoice(soundtouch::SoundTouch& processor, float sampleRate) {
    processor.clear();
    processor.setSampleRate(static_cast<unsigned>(static_cast<std::int64_t>(sampleRate)));
    processor.setChannels(1);
    processor.setSetting(SETTING_SEQUENCE_MS, voiceSequenceMs);
    processor.setSetting(SETTING_OVERLAP_MS, voiceOverlapMs);
    processor.setSetting(SETTING_SEEKWINDOW_MS, voiceSeekWindowMs);
    // With quick seek off, SoundTouch searches the whole seek window for the best overlap, at a
    // higher CPU cost.
    processor.setSetting(SETTING_USE_QUICKSEEK, 0);
    processor.setSetting(SETTING_USE_AA_FILTER, 0);
    processor.setSetting(SETTING_AA_FILTER_LENGTH, 32);
}

}  // namespace kestrane::dsp
