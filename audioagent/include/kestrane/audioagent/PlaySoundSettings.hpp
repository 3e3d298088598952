#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::audioagent {

// What a new request to play a sound does to the same sound when it is already active.
enum class ReproductionMode : std::int32_t {
    playRestart = 0,
    playPause = 1,
    playStop = 2,
    playOverlap = 3,
    playLoopOnPress = 4,
};

// The mode's text form ("playRestart" ...); "unknown" for a value outside the five.
std::string_view reproductionModeName(ReproductionMode mode);
// The mode of an exact (case-sensitive) text form; empty for any other text.
std::optional<ReproductionMode> parseReproductionMode(std::string_view text);

struct PlaySoundOptions {
    bool loop = false;
    bool muteOtherSounds = false;
    bool muteVoice = false;
    float volume = 1.0f;
    bool stopOtherSounds = true;
    ReproductionMode reproductionMode = ReproductionMode::playStop;
    bool sendToVAC = true;
    bool fade = false;
};

struct PlaySoundSettings {
    std::string id;
    // The playing instance's own id; the sound plays under it instead of under id.
    std::optional<std::string> reproductionId;
    std::filesystem::path path;
    PlaySoundOptions options;
};

}  // namespace kestrane::audioagent
