#pragma once

#include "kestrane/ai/dozudu3/DoZudu3ModelConfig.hpp"
#include "kestrane/ai/dozudu3/DoZudu3SamplingNet.hpp"

#include <vector>

namespace kestrane::ai {

// One band of the vocoder: its coefficients [first, end), the WaveNet block that reads it and its sampling net.
struct DoZudu3Band {
    int first = 0, end = 0;
    int dilatedLayers = 0, layersPerCycle = 0, dilatedFilter = 2, residualChannels = 0, skipChannels = 0;
    DoZudu3SamplingShape sampling;
};

inline constexpr int doZudu3LargestBands = 16;

// The bands of a version (its own tables, or for version 4 the "net" section's when it names a band count),
// checked before anything is sized from them: the edges rise from 0 to the output hop, every count lies
// within the layers' limits and each band's first block fits after the band before. Throws
// std::invalid_argument naming the band and the limit.
std::vector<DoZudu3Band> doZudu3BandLayout(int version, const DoZudu3NetworkParams& net, int hop);

}  // namespace kestrane::ai
