#pragma once

#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/lumbra/LumbraContext.hpp"
#include "kestrane/signal/F0Calculators.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

using LumbraNode = KsAiNode<LumbraContext>;

// The pitch of the window's newest hop, in octaves relative to 440 Hz, pushed with its confidence into the
// context's two delay lines.
template <class TCalculator>
class LumbraNodeCalculateF0 : public LumbraNode {
public:
    LumbraNodeCalculateF0(std::string name, LumbraContext& context, std::unique_ptr<TCalculator> calculator)
        : LumbraNode(std::move(name)), calculator_(std::move(calculator)) {
        calculator_->inputSize = context.sizes.windowLength;
    }

    void process(LumbraContext& context) override {
        const auto [confidence, f0] = calculator_->compute(context.window().data());
        context.f0Line.push(f0);
        context.confidenceLine.push(confidence);
    }
    void reset(LumbraContext& context) override {
        context.f0Line.clear();
        context.confidenceLine.clear();
    }
    std::size_t getRequiredInputSize(const LumbraContext&) const override {
        return static_cast<std::size_t>(calculator_->inputSize);
    }
    // Samples the estimate lags the newest sample it analysed.
    std::int64_t latency() const { return calculator_->latency; }

private:
    std::unique_ptr<TCalculator> calculator_;
};

using LumbraNodeCalculateF0SAC = LumbraNodeCalculateF0<signal::F0Calculator_SAC<signal::F0ConfigCents>>;
using LumbraNodeCalculateF0DNN = LumbraNodeCalculateF0<signal::F0Calculator_DNN<signal::F0ConfigCents>>;

// The estimator the settings chose, built for the context's model rate and hop.
std::unique_ptr<LumbraNode> makeLumbraF0Node(LumbraContext& context, std::int64_t& latency);

// Moves the user's pitch by the difference between the target voice's mean and the user's recent
// confident mean (the last 5 s), held inside the target's range: the offset the F0 encoder adds.
class LumbraNodeAdaptivePitch : public LumbraNode {
public:
    explicit LumbraNodeAdaptivePitch(const LumbraContext& context);
    void process(LumbraContext& context) override;

    double runningMean() const { return runningMean_; }

private:
    float targetMean_, targetMaximum_, targetMinimum_;
    std::vector<float> history_;
    std::size_t write_ = 0;
    double runningMean_ = 0.0;
};

}  // namespace kestrane::ai
