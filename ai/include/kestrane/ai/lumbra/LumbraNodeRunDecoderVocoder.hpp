#pragma once

#include "kestrane/ai/lumbra/LumbraMdctSynthesis.hpp"
#include "kestrane/ai/lumbra/LumbraMixtureDraw.hpp"
#include "kestrane/ai/lumbra/LumbraPitchNodes.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"

#include <array>
#include <memory>
#include <vector>

namespace kestrane::ai {

// One band's autoregressive draw of its coefficients: three levels of steps, each step conditioned on the
// level above and on the coefficients drawn just before it; the last level maps each step to a mixture of
// two logistics and draws one coefficient.
struct LumbraSamplingLevel {
    int steps = 0;
    int width = 0;
    int group = 0;  // coefficients one step covers
    int inputs = 0;
    layers::LayerTensors condition;
    std::vector<layers::LayerTensors> stepLayers;  // band 0 has none for step 0
    std::vector<float> activations;
};

struct LumbraSamplingTree {
    std::array<LumbraSamplingLevel, 3> levels;
    layers::LayerTensors output;
    std::array<float, 6> mixture{};
};

// The last node of the chain: per block, band by band, a causal gated convolution stack conditioned on the
// three encodings predicts the band's transform coefficients from the previous block's, a sampling tree
// draws them, and the expanded coefficients are synthesised into one hop of audio. The first ten blocks
// after it is built or reset fade in.
class LumbraNodeRunDecoderVocoder : public LumbraNode {
public:
    static constexpr int fadeInBlocks = 10;
    static constexpr int bandChannels = 100;

    LumbraNodeRunDecoderVocoder(LumbraContext& context, layers::LoadReport& report);
    void process(LumbraContext& context) override;
    void reset(LumbraContext& context) override;
    // The block in parts, one per band in band order; the last one also synthesises the block.
    std::size_t partCount() const { return blocks_.size(); }
    void processPart(LumbraContext& context, std::size_t band);

    // The band edges: 5 bands at 24000 Hz, 6 at 32000 Hz.
    const std::vector<int>& bandEdges() const { return edges_; }
    std::size_t conditioningSize() const { return conditioning_.size(); }
    const layers::WaveNetBlock& bandBlock(std::size_t band) const { return *blocks_[band]; }
    // The coefficients of the last block, after the fade-in and before they were expanded.
    const std::vector<float>& coefficients() const { return previous_; }

private:
    void descend(LumbraSamplingTree& tree, int level, const float* condition, int destination, int band);

    int n_;
    bool withConfidence_;
    std::vector<int> edges_;
    std::vector<std::unique_ptr<layers::WaveNetBlock>> blocks_;
    std::vector<LumbraSamplingTree> trees_;
    std::vector<float> conditioning_, coefficients_, previous_, expanded_, firstBand_;
    LumbraMdctSynthesis synthesis_;
    int fadeCounter_ = 0;
    LumbraRandomSources random_;
};

}  // namespace kestrane::ai
