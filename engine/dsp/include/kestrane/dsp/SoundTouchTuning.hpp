#pragma once

namespace soundtouch {
class SoundTouch;
}

namespace kestrane::dsp {

// The voice tuning's window lengths, in milliseconds.
constexpr int voiceSequenceMs = 40;
constexpr int voiceOverlapMs = 8;
constexpr int voiceSeekWindowMs = 16;

// Clears `processor` and sets it up for one channel at `sampleRate`, tuned for voice: 40 ms sequences,
// 8 ms overlap, a full 16 ms seek, no anti-alias filter (length 32). Rate, tempo and pitch stay as they were.
void tuneSoundTouchForVoice(soundtouch::SoundTouch& processor, float sampleRate);

}  // namespace kestrane::dsp
