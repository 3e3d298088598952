#include "kestrane/ai/KsAiEndToEndIStftNode.hpp"

#include "kestrane/neural/BuiltInTables.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

constexpr std::size_t transformHop = 4;
constexpr std::size_t kernelSize = 16;
constexpr std::size_t edge = 8;  // half a kernel: where the overlap of the first and last columns fades

std::size_t columnsFor(const EndToEndConfig& config) {
    const std::size_t frames = config.historyFrames + config.futureFrames;
    const std::size_t columns = frames * config.spectrumTimesteps;
    // Beyond the threshold each frame's first column repeats the last one of the frame before.
    return frames * config.overlapThreshold < columns ? columns - frames + 1 : columns;
}

const std::vector<float>& envelopeFor(const EndToEndConfig& config) {
    return config.hopSize == 256 ? layers::istftEnvelope784() : layers::istftEnvelope976();
}

}  // namespace

KsAiEndToEndIStftNode::KsAiEndToEndIStftNode(const KsAiEndToEndContext& context)
    : KsAiNode("KsAiEndToEndIStftNode"),
      timesteps_(context.config().spectrumTimesteps),
      bins_(context.config().spectrumBins),
      outputLength_(0),
      frameShift_(transformHop * timesteps_ - transformHop),
      columns_(columnsFor(context.config())),
      blockStart_((context.config().historyFrames - 1) * frameShift_ + edge),
      magnitudeRows_(bins_, std::vector<float>(columns_, 0.0f)),
      phaseRows_(bins_, std::vector<float>(columns_, 0.0f)),
      transposedConv_(transformHop, kernelSize, bins_, columns_, layers::istftSynthesisBasis(),
                      envelopeFor(context.config())) {
    outputLength_ = transformHop * (columns_ - 1) + transposedConv_.kernelLength();
    signal_.assign(outputLength_, 0.0f);
    // The chain's limits make both hold; a chain built past them would read outside its tables.
    const std::size_t hop = context.outputFrame().size();
    if (transposedConv_.envelope().size() != outputLength_ || outputLength_ < blockStart_ + hop + frameShift_ + edge ||
        outputLength_ - frameShift_ - edge - blockStart_ != hop) {
        throw std::runtime_error("KsAiEndToEndIStftNode => " + std::to_string(timesteps_) + " timesteps give " +
                                 std::to_string(outputLength_) + " samples per transform, which the built-in " +
                                 "envelopes and a hop of " + std::to_string(hop) + " do not fit");
    }
}

void KsAiEndToEndIStftNode::gather(const KsAiEndToEndFftBuffer& history, std::vector<std::vector<float>>& rows) const {
    // Every frame after the first starts with the column the frame before it ended on: it is left out.
    for (std::size_t i = 0; i < bins_; ++i) {
        std::vector<float>& row = rows[i];
        const std::vector<float>& source = history.rows()[i];
        std::size_t column = 0;
        for (std::size_t start = 0; start < source.size() && column < columns_; start += timesteps_) {
            const std::size_t from = start == 0 ? 0 : start + 1;
            const std::size_t end = std::min(start + timesteps_, source.size());
            const std::size_t taken = std::min(end > from ? end - from : 0, columns_ - column);
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), taken,
                        row.begin() + static_cast<std::ptrdiff_t>(column));
            column += taken;
        }
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(column), row.end(), 0.0f);
    }
}

void KsAiEndToEndIStftNode::process(KsAiEndToEndContext& context) {
    if (!context.spectrumHistory().isFull() || !context.phaseHistory().isFull()) {
        return;
    }
    gather(context.spectrumHistory(), magnitudeRows_);
    gather(context.phaseHistory(), phaseRows_);
    std::fill(signal_.begin(), signal_.end(), 0.0f);
    std::vector<std::vector<float>>& channels = transposedConv_.channels();
    for (std::size_t i = 0; i < bins_; ++i) {
        for (std::size_t j = 0; j < columns_; ++j) {
            const float magnitude = magnitudeRows_[i][j];
            const float phase = phaseRows_[i][j];
            channels[i][j] = std::cos(phase) * magnitude;
            channels[bins_ + i][j] = std::sin(phase) * magnitude;
        }
    }
    transposedConv_.execute(channels, signal_);
    const std::vector<float>& envelope = transposedConv_.envelope();
    const float scale = static_cast<float>(transposedConv_.scale());
    for (std::size_t n = 0; n < outputLength_; ++n) {
        if (envelope[n] != 0.0f) {
            signal_[n] /= envelope[n];
        }
        signal_[n] *= scale;
    }
    std::copy(signal_.begin() + static_cast<std::ptrdiff_t>(blockStart_),
              signal_.end() - static_cast<std::ptrdiff_t>(frameShift_ + edge), context.outputBlock().begin());
}

}  // namespace kestrane::ai
