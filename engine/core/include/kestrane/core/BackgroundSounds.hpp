#pragma once

namespace kestrane::core {

// Whether the sounds a voice plays beneath itself (its sound-file, sampler and playlist nodes) are heard.
// One switch for the whole engine, on at start. Switched off, those nodes go on playing where they are, so
// a background switched on again is where it would have been, and only their output is silence. Read by the
// nodes on the audio thread once per block: a relaxed atomic load, nothing else.
bool backgroundSoundsEnabled() noexcept;
void setBackgroundSoundsEnabled(bool enabled) noexcept;

}  // namespace kestrane::core
