#pragma once

#include "kestrane/ai/KsAiEndToEndContext.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/TransposedConv1dCalculator.hpp"

#include <cstddef>
#include <vector>

namespace kestrane::ai {

// The chain's last node: once both histories hold their three frames, the inverse STFT of their columns
// (a transposed convolution with the windowed inverse-DFT kernel, over the windows' overlap envelope), of
// which the middle frame's hop goes to the context's output block. The output lags the network by a frame.
class KsAiEndToEndIStftNode : public KsAiNode<KsAiEndToEndContext> {
public:
    explicit KsAiEndToEndIStftNode(const KsAiEndToEndContext& context);

    void process(KsAiEndToEndContext& context) override;

    std::size_t columnCount() const noexcept { return columns_; }
    std::size_t outputLength() const noexcept { return outputLength_; }
    std::size_t frameShift() const noexcept { return frameShift_; }
    // Where the delivered block starts in the transform's output.
    std::size_t blockStart() const noexcept { return blockStart_; }

private:
    void gather(const KsAiEndToEndFftBuffer& history, std::vector<std::vector<float>>& rows) const;

    std::size_t timesteps_;
    std::size_t bins_;
    std::size_t outputLength_;
    std::size_t frameShift_;
    std::size_t columns_;
    std::size_t blockStart_;
    std::vector<std::vector<float>> magnitudeRows_;
    std::vector<std::vector<float>> phaseRows_;
    TransposedConv1dCalculator transposedConv_;
    std::vector<float> signal_;
};

}  // namespace kestrane::ai
