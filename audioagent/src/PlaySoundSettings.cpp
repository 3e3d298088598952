/*
 * Translates reproduction modes to names and back through one table, giving "unknown" or nullopt
 * for what is not in it.
 */
#include "kestrane/audioagent/PlaySoundSettings.hpp"

#include <array>

namespace kestrane::audioagent {
namespace {

// A name's position is its mode's numeric value, so both orders must match; playStop stands for 2
// in either direction.
constexpr std::array<std::string_view, 5> modeNames{"playRestart", "playPause", "playStop", "playOverlap",
                                                    "playLoopOnPress"};

}  // namespace

std::string_view reproductionModeName(ReproductionMode mode) {
    const auto index = static_cast<std::size_t>(mode);
    return index < modeNames.size() ? modeNames[index] : std::string_view("unknown");
}

std::optional<ReproductionMode> parseReproductionMode(std::string_view text) {
    for (std::size_t index = 0; index < modeNames.size(); ++index) {
        if (modeNames[index] == text) {
            return static_cast<ReproductionMode>(index);
        }
    }
    return std::nullopt;
}

}  // namespace kestrane::audioagent
