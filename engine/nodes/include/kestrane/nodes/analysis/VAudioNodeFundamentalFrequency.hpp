#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/PublishedRecord.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

class RecordPublication;

// Tracks the pitch of the voice: every `interval` samples it estimates the fundamental frequency of the
// last 1024 samples (YIN), smooths it, keeps a long-term mean and deviation, sets the graph parameter
// "pitch" (or "pitch" and the index) to the smoothed pitch and publishes the three values for other
// nodes under "VAudioNodeFundamentalFrequency_" and the index. The mean and deviation can be saved to
// the user's data folder when the node goes. The audio passes unchanged.
class VAudioNodeFundamentalFrequency : public FAudioNode {
public:
    static constexpr int forgettingId = 2;
    static constexpr int intervalId = 3;
    static constexpr int indexId = 4;
    static constexpr int saveId = 5;
    static constexpr std::size_t windowLength = 1024;

    VAudioNodeFundamentalFrequency();
    explicit VAudioNodeFundamentalFrequency(const NodeConstructorContext& context);
    ~VAudioNodeFundamentalFrequency() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

    const PitchRecord& getRecord() const noexcept { return record_; }
    const std::string& getOutputName() const noexcept { return outputName_; }

private:
    static const Setting settings[];
    void keepLatest(const float* samples, std::size_t frames);
    void analyse();

    VariableFloat forgetting_;
    VariableInteger interval_;
    VariableInteger index_;
    VariableBoolean save_;
    AudioGraph* graph_;
    dsp::YinPitchEstimator estimator_;
    std::array<float, windowLength> window_{};
    std::vector<std::int16_t> window16_;
    std::string outputName_;
    PitchRecord record_;
    std::unique_ptr<RecordPublication> publication_;
    float shortWeight_ = 0.0f;
    float meanWeight_ = 0.0f;
    float deviationWeight_ = 0.0f;
    std::size_t sinceAnalysis_ = 0;
};

}  // namespace kestrane::core::nodes
