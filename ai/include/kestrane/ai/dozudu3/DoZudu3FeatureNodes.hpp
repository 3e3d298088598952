#pragma once

#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/MelFrameAnalyser.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Context.hpp"
#include "kestrane/signal/F0Calculators.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

using DoZudu3Node = KsAiNode<KsAiDoZudu3Context>;

// The neural F0 of the window's newest hop, in octaves relative to 440 Hz, with its confidence.
class DoZudu3NodeCalculateF0DNN : public DoZudu3Node {
public:
    explicit DoZudu3NodeCalculateF0DNN(const KsAiDoZudu3Context& context);
    void process(KsAiDoZudu3Context& context) override;
    void reset(KsAiDoZudu3Context& context) override;
    std::size_t getRequiredInputSize(const KsAiDoZudu3Context&) const override {
        return static_cast<std::size_t>(calculator_->inputSize);
    }
    std::int64_t latency() const { return calculator_->latency; }

private:
    std::unique_ptr<signal::F0Calculator_DNN<signal::F0ConfigCents>> calculator_;
};

// The mel frame of the window, in dB.
class DoZudu3NodeCalculateMelSpec : public DoZudu3Node {
public:
    explicit DoZudu3NodeCalculateMelSpec(const KsAiDoZudu3Context& context);
    void process(KsAiDoZudu3Context& context) override { analyser_.analyse(context.window(), context.melFrame.data()); }
    void reset(KsAiDoZudu3Context& context) override;
    std::size_t getRequiredInputSize(const KsAiDoZudu3Context&) const override { return analyser_.windowLength(); }

private:
    MelFrameAnalyser analyser_;
};

// Every fourth block, from the first: the MFCC frame of the window's 128 mel bands and its loudness (dB,
// at least -80). In between the context keeps the last ones; the counter runs in step with the network's.
class DoZudu3NodeCalculateMFCC : public DoZudu3Node {
public:
    explicit DoZudu3NodeCalculateMFCC(const KsAiDoZudu3Context& context);
    void process(KsAiDoZudu3Context& context) override;
    void reset(KsAiDoZudu3Context& context) override;
    std::size_t getRequiredInputSize(const KsAiDoZudu3Context&) const override { return analyser_.windowLength(); }
    std::uint32_t blockCounter() const { return counter_; }

private:
    MelFrameAnalyser analyser_;
    std::vector<float> bands_, coefficients_;
    std::uint32_t counter_ = 0;
};

}  // namespace kestrane::ai
