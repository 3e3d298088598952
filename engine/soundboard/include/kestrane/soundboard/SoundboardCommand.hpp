#pragma once

#include "kestrane/soundboard/SoundHandle.hpp"
#include "kestrane/soundboard/SoundInstance.hpp"

#include <cstdint>
#include <memory>

namespace kestrane::soundboard {

enum class SoundboardCommandType : std::int32_t {
    Play = 0,
    Pause = 1,
    Resume = 2,
    Stop = 3,
    FadeOut = 4,
    StopAll = 5,
    SetVolume = 6
};

// What a control thread asks of the sounds with one handle; applied on the audio thread at the start of
// its next block. A Play carries the instance, built with its entry and options on the control thread.
struct SoundboardCommand {
    SoundboardCommandType type = SoundboardCommandType::StopAll;
    SoundHandle handle = 0;
    float volume = 1.0f;                      // SetVolume
    std::unique_ptr<SoundInstance> instance;  // Play
};

}  // namespace kestrane::soundboard
