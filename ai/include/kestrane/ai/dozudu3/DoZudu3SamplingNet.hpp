#pragma once

#include "kestrane/neural/LayerWeights.hpp"
#include "kestrane/neural/NetworkRandomGenerator.hpp"

#include <cstddef>
#include <vector>

namespace kestrane::ai {

// The shape of one band's sampling net: levels 1..L refine blocks of sizes[l - 1] coefficients into
// sizes[l]-coefficient children, the last level into single coefficients.
struct DoZudu3SamplingShape {
    int band = 0;
    int mode = 0;                 // the model version, which sets how narrowly the mixture is drawn
    std::vector<int> channels;    // c[0..L], c[0] the band block's output size
    std::vector<int> blockSizes;  // s[0..L], s[0] the band width, s[L] 1
    bool gated = true;
};

// Largest sizes a voice may ask for; beyond them the shape is refused.
inline constexpr int doZudu3LargestSamplingLevels = 8;
inline constexpr int doZudu3LargestSamplingChannels = 1024;

// Draws a band's coefficients coarse to fine, depth first in increasing coefficient order: each level's
// children see the parent's state and the block just before them (one-hot coded over 256 levels at the
// last level), and each coefficient is drawn from a mixture of two logistics. Sized when it is built; a
// draw allocates nothing.
class DoZudu3SamplingNet {
public:
    static constexpr int components = 2;
    static constexpr int oneHotLevels = 256;

    // Throws std::invalid_argument for a shape outside the limits or whose block sizes do not refine
    // (each a multiple of the next, ending at 1), and LayerWeightsError for a layer that does not fit.
    DoZudu3SamplingNet(DoZudu3SamplingShape shape, layers::LayerWeightsContainer& weights, layers::LoadReport& report);

    // parent: c[0] values; band: the frame's coefficients with the band starting at band[0]. When the net is
    // not band 0 the s[1] values before band[0] must be readable (the previous band's end).
    void sample(const float* parent, float* band, layers::NetworkRandomGenerator& generator);

    const DoZudu3SamplingShape& shape() const { return shape_; }
    // The weights a draw multiplies, each counted once; the last level's one-hot tables, of which a
    // coefficient reads one code's run, left out.
    std::size_t weightCount() const;

private:
    struct Level {
        int channels = 0, blockSize = 0, children = 0, width = 0;  // width: values of one child's slot
        layers::LayerTensors parentLayer;
        std::vector<layers::LayerTensors> childLayers;
        std::vector<float> slots, states;
    };

    void sampleLevel(int level, const float* parent, float* position, int offset,
                     layers::NetworkRandomGenerator& generator);
    void addPrevious(const Level& level, int child, const float* position, bool first, float* slot) const;

    DoZudu3SamplingShape shape_;
    std::vector<Level> levels_;  // levels_[l - 1] is level l
    layers::LayerTensors outLayer_;
    std::vector<float> mixture_;
};

}  // namespace kestrane::ai
