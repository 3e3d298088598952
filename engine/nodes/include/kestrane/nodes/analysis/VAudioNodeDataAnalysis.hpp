#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <memory>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Measures the voice and sets graph parameters to the results after every block, so that other
// parameters and nodes can follow it: the running level and the held peak (dB), the zero crossings of
// the block, its mean power, and a tempo estimate (beats per minute). Each analysis is switched on by
// itself; stereo is analysed as the mean of both channels. The audio passes unchanged.
class VAudioNodeDataAnalysis : public FAudioNode {
public:
    static constexpr int levelForgettingId = 2;
    static constexpr int peakReleaseId = 3;
    static constexpr int levelOnId = 4;
    static constexpr int crossingsOnId = 5;
    static constexpr int powerOnId = 6;
    static constexpr int tempoOnId = 7;
    static constexpr int tempoThresholdId = 8;
    static constexpr int tempoForgettingId = 9;
    static constexpr int tempoRatioId = 10;

    VAudioNodeDataAnalysis();
    explicit VAudioNodeDataAnalysis(const NodeConstructorContext& context);
    ~VAudioNodeDataAnalysis() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    struct State;

    void startBlock();
    void analyse(float x, std::size_t frames);
    void trackTempo(float x);
    void post();

    VariableFloat levelForgetting_;
    VariableFloat peakRelease_;
    VariableBoolean levelOn_;
    VariableBoolean crossingsOn_;
    VariableBoolean powerOn_;
    VariableBoolean tempoOn_;
    VariableFloat tempoThreshold_;
    VariableFloat tempoForgetting_;
    VariableFloat tempoRatio_;
    AudioGraph* graph_;
    std::unique_ptr<State> state_;
};

}  // namespace kestrane::core::nodes
