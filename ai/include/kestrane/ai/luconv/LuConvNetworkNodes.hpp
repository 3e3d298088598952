#pragma once

#include "kestrane/ai/FilteredNoiseSynth.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/TfLiteInterpreter.hpp"
#include "kestrane/ai/luconv/HarmonicSynth.hpp"
#include "kestrane/ai/luconv/LuConvContext.hpp"

#include <memory>
#include <vector>

namespace kestrane::ai {

// Runs the voice's network once per step between its configured writers and readers. Every binding is
// checked against the model's tensors when the network is loaded. A run whose network fails leaves every
// reader unrun and marks the context, so the step's output is the input passed through.
class LuConvNodeRunEncoderDecoderFromConfig final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeRunEncoderDecoderFromConfig(LuConvContext& context);
    void process(LuConvContext& context) override;
    void reset(LuConvContext& context) override { runInitializers(context); }

private:
    void runInitializers(LuConvContext& context);

    std::unique_ptr<TfLiteInterpreter> network_;
};

// The network's last dense layer, built in: 512 decoder features (feature buffer 9) to 97 controls,
// split into the raw amplitude (feature scalar 4), 30 harmonic weights (buffer 4), 65 noise magnitudes
// (buffer 5) and the phase step (scalar 5).
class LuConvNodeLastEncoderDecoderDenseLayer final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeLastEncoderDecoderDenseLayer(LuConvContext& context);
    void process(LuConvContext& context) override;

private:
    std::size_t inputCount_;
    std::size_t outputCount_;
    std::vector<float> work_;  // inputs, then per output its bias and weights, then the outputs
};

// Harmonics plus filtered noise into feature buffer 6, M = config scalar 11 samples per step.
class LuConvNodeRunSynthNative final : public KsAiNode<LuConvContext> {
public:
    LuConvNodeRunSynthNative(LuConvContext& context, bool drawNoise = true);
    void process(LuConvContext& context) override;
    void reset(LuConvContext& context) override;

private:
    void passInputThrough(LuConvContext& context);

    std::size_t blockSize_;
    HarmonicSynth harmonic_;
    FilteredNoiseSynth noise_;
    float lastSeed_;
};

}  // namespace kestrane::ai
