#pragma once

#include "kestrane/ai/dozudu3/DoZudu3BandLayout.hpp"
#include "kestrane/ai/lumbra/LumbraMdctSynthesis.hpp"
#include "kestrane/neural/NetworkRandomGenerator.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

// The third-generation vocoder: every block it draws one frame of N transform coefficients band by band,
// each band's gated block hearing the conditioning, the previous frame from the band up and this frame
// below it, its sampling net refining the band down to single coefficients; the frame is faded in over
// the first ten blocks, expanded, transformed back and overlap-added. Sized when it is built; a block
// allocates nothing.
class DoZudu3BandVocoder {
public:
    static constexpr std::uint32_t silentBlocks = 6;  // blocks 0 to 5 are silent, 6 to 9 fade in

    // conditioning: the size of the long conditioning vector; firstBandConditioning: band 0's (version 4
    // gives band 0 a vector one value shorter, the others the same size). Throws what the band layout and
    // the layers throw for sizes they cannot serve.
    DoZudu3BandVocoder(std::vector<DoZudu3Band> bands, int hop, int conditioning, int firstBandConditioning,
                       layers::LayerWeightsContainer& weights, layers::LoadReport& report);

    // One block of N samples, gain × (overlap-added value), limited to [-1, 1].
    void run(const float* conditioning, const float* firstBandConditioning, float gain, float* samples);
    // The same block in parts: every band in order, then the synthesis.
    void runBand(std::size_t band, const float* conditioning, const float* firstBandConditioning);
    void finish(float gain, float* samples);
    // The frame, the overlap and the block counter start again; the coefficients and the blocks' pasts stay.
    void reset();

    std::uint32_t blockCounter() const { return counter_; }
    const std::vector<float>& coefficients() const { return previous_; }
    const std::vector<DoZudu3Band>& bands() const { return bands_; }
    // The weights a block multiplies, each counted once.
    std::size_t weightCount() const;

private:
    std::vector<DoZudu3Band> bands_;
    int hop_;
    std::vector<std::unique_ptr<layers::WaveNetBlock>> blocks_;
    std::vector<DoZudu3SamplingNet> nets_;
    std::vector<float> current_, previous_, bandInput_, parent_, frame_;
    LumbraMdctSynthesis synthesis_;
    layers::NetworkRandomGenerator generator_;
    std::uint32_t counter_ = 0;
};

// A coefficient's compressed scale undone: sign(x) 10^(5 (1.2 |x| - 1)), sign(0) = +1.
float expandDoZudu3Coefficient(float x);

}  // namespace kestrane::ai
