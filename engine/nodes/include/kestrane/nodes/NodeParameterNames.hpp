#pragma once

#include <string_view>

// Names of the node settings that voice descriptions use as attribute names; getParameterId answers them.
namespace kestrane::core::nodes::names {

// FAudioNodeOrderedTube
inline constexpr std::string_view tubeOrder = "order";

// FAudioNodeTubeFFT
inline constexpr std::string_view spectralOverlap = "overlap";
inline constexpr std::string_view spectralFftSize = "fftSize";

// Generator, time-domain and structure nodes (several nodes answer the same name)
inline constexpr std::string_view amplitude = "amplitude";
inline constexpr std::string_view frequency = "frequency";
inline constexpr std::string_view phase = "phase";
inline constexpr std::string_view waveform = "waveform";
inline constexpr std::string_view crossfadeTime = "crossfadeTime";
inline constexpr std::string_view rectification = "rectification";
inline constexpr std::string_view seed = "seed";  // the name the voice loader hands random nodes their seed by
inline constexpr std::string_view mix = "mix";
inline constexpr std::string_view smoothingTime = "smoothingTime";

}  // namespace kestrane::core::nodes::names
