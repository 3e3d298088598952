#pragma once

#include <string_view>

// Names of the node settings that voice descriptions use as attribute names; getParameterId answers them.
namespace kestrane::core::nodes::names {

// FAudioNodeOrderedTube
inline constexpr std::string_view tubeOrder = "order";

// FAudioNodeTubeFFT
inline constexpr std::string_view spectralOverlap = "overlap";
inline constexpr std::string_view spectralFftSize = "fftSize";

}  // namespace kestrane::core::nodes::names
