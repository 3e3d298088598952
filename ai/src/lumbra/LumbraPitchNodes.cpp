/*
 * Chooses the pitch estimator for the chain and, when adaptive pitch is on, shifts the speaker's
 * pitch towards the range of the model's voice. The adaptive node reads the delay lines in the
 * context and writes pitchOffset, which the F0 encoder adds to the pitch it reads; it therefore
 * has to run between the two.
 */
#include "kestrane/ai/lumbra/LumbraPitchNodes.hpp"

#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/neural/AiNames.hpp"

namespace kestrane::ai {
namespace {

constexpr float unsetHistory = -9999.0f;
constexpr float confidentEnough = 0.7f;

}  // namespace

std::unique_ptr<LumbraNode> makeLumbraF0Node(LumbraContext& context, std::int64_t& latency) {
    const int rate = context.modelSampleRate(), hop = context.sizes.hop;
    // The neural estimator needs both the setting and a trained network. Asked for without one, it
    // gives way to the spectral estimator after a warning.
    const bool neural = context.neuralF0 && pitchNetworkIsTrained();
    if (context.neuralF0 && !neural) {
        warnUntrainedPitchNetwork("Lumbra voice", "the voice follows the pitch with the spectral estimator instead");
    }
    if (neural) {
        auto node = std::make_unique<LumbraNodeCalculateF0DNN>(
            std::string(names::lumbra::f0Dnn), context,
            std::make_unique<signal::F0Calculator_DNN<signal::F0ConfigCents>>(rate, hop, std::filesystem::path(),
                                                                              context.config.dnnF0));
        // Handed back to LumbraLuConvStrategy, which counts the estimator's latency in the pitch
        // delay.
        latency = node->latency();
        return node;
    }
    auto node = std::make_unique<LumbraNodeCalculateF0SAC>(
        std::string(names::lumbra::f0Sac), context,
        std::make_unique<signal::F0Calculator_SAC<signal::F0ConfigCents>>(rate, hop));
    latency = node->latency();
    return node;
}

// The history spans five seconds of hops, about 1000 entries at a hop of 0.005 s. The fill value
// marks slots not yet written.
LumbraNodeAdaptivePitch::LumbraNodeAdaptivePitch(const LumbraContext& context)
    : LumbraNode(std::string(names::lumbra::adaptivePitchStage)),
      targetMean_(context.config.f0Mean),
      targetMaximum_(context.config.f0Maximum),
      targetMinimum_(context.config.f0Minimum),
      history_(static_cast<std::size_t>(5.0f / context.sizes.hopSeconds), unsetHistory) {}

void LumbraNodeAdaptivePitch::process(LumbraContext& context) {
    // When switched off, the offset keeps the value it already has, at first the initial
    // transposition.
    if (context.adaptivePitch != 1) {
        return;
    }
    // The newest pitch feeds the running mean, while the oldest is checked against the limits, as
    // that is the value the F0 encoder reads in this hop.
    const float newest = context.f0Line.newest(), oldest = context.f0Line.oldest();
    if (context.confidenceLine.newest() >= confidentEnough) {
        history_[write_] = newest;
        write_ = (write_ + 1) % history_.size();
        double sum = 0.0;
        std::size_t count = 0;
        for (const float value : history_) {
            // Leaves out unset slots, so the mean is usable before the ring has filled.
            if (value > -10.0f) {
                sum += value;
                ++count;
            }
        }
        // With no usable entry (a voice below -10 octaves) the mean stays as it was.
        if (count > 0) {
            runningMean_ = sum / static_cast<double>(count);
        }
    }
    // Moves the running mean onto the target mean, then trims the shift so that this hop's pitch
    // stays within the model's limits. With a target mean of 1, a running mean of 0.25 and a pitch
    // of 0.5, the shift of 0.75 would reach 1.25; a maximum of 1.2 reduces it to 0.7. It is
    // computed afresh each hop, so a trim does not carry over.
    float shift = targetMean_ - static_cast<float>(runningMean_);
    if (oldest + shift >= targetMaximum_) {
        shift = targetMaximum_ - oldest;
    } else if (oldest + shift <= targetMinimum_) {
        shift = targetMinimum_ - oldest;
    }
    context.pitchOffset = shift;
}

}  // namespace kestrane::ai
