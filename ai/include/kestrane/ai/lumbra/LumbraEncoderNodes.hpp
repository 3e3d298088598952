#pragma once

#include "kestrane/ai/MelFrameAnalyser.hpp"
#include "kestrane/ai/lumbra/LumbraPitchNodes.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"
#include "kestrane/signal/MelFeatureCalculator.hpp"

#include <array>
#include <memory>
#include <vector>

namespace kestrane::ai {

// The mel frame of the window's first windowLength samples.
class LumbraNodeCalculateMelSpec : public LumbraNode {
public:
    explicit LumbraNodeCalculateMelSpec(const LumbraContext& context);
    void process(LumbraContext& context) override;
    std::size_t getRequiredInputSize(const LumbraContext& context) const override {
        return static_cast<std::size_t>(context.sizes.windowLength);
    }

private:
    MelFrameAnalyser analyser_;
};

// A nine-tap causal convolution with a tangent over one value a block, taken from the oldest value of a
// delay line: one design for the pitch and for its confidence.
class LumbraF0EncoderNode : public LumbraNode {
public:
    static constexpr int taps = 9;

    void process(LumbraContext& context) override;
    void reset(LumbraContext&) override { history_.fill(0.0f); }

protected:
    enum class Source { pitch, confidence };
    LumbraF0EncoderNode(LumbraContext& context, Source source, layers::LoadReport& report);

private:
    Source source_;
    int channels_;
    std::array<float, taps> history_{};  // the newest last
    layers::LayerTensors kernel_;         // element t·channels + k weighs the input t blocks back
};

// The pitch, with the offset the adaptive pitch or the user gave it.
class LumbraNodeRunF0Encoder final : public LumbraF0EncoderNode {
public:
    LumbraNodeRunF0Encoder(LumbraContext& context, layers::LoadReport& report)
        : LumbraF0EncoderNode(context, Source::pitch, report) {}
};

// The pitch estimate's confidence.
class LumbraNodeRunF0ConfidenceEncoder final : public LumbraF0EncoderNode {
public:
    LumbraNodeRunF0ConfidenceEncoder(LumbraContext& context, layers::LoadReport& report)
        : LumbraF0EncoderNode(context, Source::confidence, report) {}
};

// The mel frame, normalised per band into [-1, 1], through a centred gated convolution stack and two
// dense layers: 120 values a block that describe the frame floor(R / 2) blocks back.
class LumbraNodeRunMelSpecEncoder : public LumbraNode {
public:
    LumbraNodeRunMelSpecEncoder(LumbraContext& context, layers::LoadReport& report);
    void process(LumbraContext& context) override;

    // Frames the stack sees, 25 in the low-latency mode and 43 in the high one.
    int receptiveField() const { return receptiveField_; }
    const layers::WaveNetBlock& block() const { return *block_; }

private:
    int receptiveField_ = 0;
    std::vector<std::pair<float, float>> bounds_;  // per band, (lowest, highest) in dB
    std::vector<float> normalised_, hidden_;
    std::unique_ptr<layers::WaveNetBlock> block_;
    layers::LayerTensors out1_, out2_;
};

}  // namespace kestrane::ai
