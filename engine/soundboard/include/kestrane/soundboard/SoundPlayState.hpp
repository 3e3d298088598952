#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::soundboard {

enum class SoundPlayState : std::int32_t {
    None = -1,  // only as the previous state of a sound's first report
    Created = 0,
    Ready = 1,
    Playing = 2,
    Paused = 3,
    Stopping = 4,  // fading out
    Stopped = 5,
    Failed = 6,  // the audio thread could not play it (the sound is gone, as after Stopped)
};

// One report of a sound's state change. The id text is valid only during the call: a receiver that
// keeps it copies it.
struct SoundPlayStateChange {
    std::string_view soundId;
    SoundPlayState previous = SoundPlayState::None;
    SoundPlayState current = SoundPlayState::None;
};

// Receives every state change of the sounds of a player, in order, on the thread that runs the player's
// process (the audio thread): an implementation must neither block nor allocate.
class IPlayStateCommander {
public:
    virtual ~IPlayStateCommander() = default;
    virtual void postPlayState(SoundPlayStateChange change) = 0;
};

}  // namespace kestrane::soundboard
