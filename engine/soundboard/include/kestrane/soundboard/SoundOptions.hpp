#pragma once

#include "kestrane/soundboard/SoundFade.hpp"
#include "kestrane/soundboard/SoundHandle.hpp"

#include <cstdint>
#include <string>

namespace kestrane::soundboard {

// How one sound is played; copied into the command and the playing instance.
struct SoundOptions {
    std::string soundId;            // carried in every play-state report
    std::uint64_t instanceTag = 0;  // keeps otherwise equal plays apart
    SoundHandle fileHandle = 0;     // the library entry of the decoded file
    bool muteOtherSounds = false;   // silences the other sounds sent to the virtual microphone
    bool loop = false;              // repeat without end
    std::int32_t loopCount = 1;     // passes when not looping
    float volume = 1.0f;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    bool muteVoice = false;  // the engine mutes the processed voice while this sound plays
    bool sendToVAD = false;  // also into the virtual-microphone mix
    SoundFade fadeIn{true, 1, 0.002f, 0.0f};
    SoundFade fadeOut{true, 1, 0.002f, 0.0f};
    float startFraction = 0.0f;
    float endFraction = 1.0f;
    float rate = 1.0f;  // speed changes through the stretch stage
    float tempo = 1.0f;

    bool needsStretch() const { return rate != 1.0f || tempo != 1.0f; }
};

// Equal plays: same id and settings; volumes within a float epsilon; the fades' enabled flags and running
// values are not compared.
bool operator==(const SoundOptions& a, const SoundOptions& b);

}  // namespace kestrane::soundboard
