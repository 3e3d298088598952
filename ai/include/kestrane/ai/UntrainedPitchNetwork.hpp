#pragma once

#include <string_view>

namespace kestrane::ai {

// The build option that embeds trained weights of the built-in pitch network.
inline constexpr std::string_view trainedPitchWeightsOption = "KESTRANE_DNN_F0_WEIGHTS";

// Whether the built-in pitch network answers a real pitch: without trained weights embedded at build time it
// runs on generated ones and answers about the same pitch whatever it hears.
bool pitchNetworkIsTrained();

// The one warning a voice that would use the network logs while it loads on untrained weights: `owner`
// names the voice, `instead` what it does about it.
void warnUntrainedPitchNetwork(std::string_view owner, std::string_view instead);

}  // namespace kestrane::ai
