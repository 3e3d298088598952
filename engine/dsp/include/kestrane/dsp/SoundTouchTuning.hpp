#pragma once

namespace soundtouch {
class SoundTouch;
}

namespace kestrane::dsp {

// Clears `processor` and sets it up for one channel at `sampleRate`, tuned for voice: 40 ms sequences,
// 8 ms overlap, a full 16 ms seek, no anti-alias filter (length 32). Rate, tempo and pitch stay as they were.
void tuneSoundTouchForVoice(soundtouch::SoundTouch& processor, float sampleRate);

} // namespace kestrane::dsp
