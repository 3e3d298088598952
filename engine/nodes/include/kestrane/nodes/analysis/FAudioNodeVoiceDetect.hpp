#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/LevelFollower.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <string>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Tells the graph whether the user is talking: whenever its level follower changes its decision, it
// sets a graph parameter to 1 (talking) or 0 (silent). The parameter is the fixed output name, or that
// name followed by the index once an index is set. The audio passes unchanged.
class FAudioNodeVoiceDetect : public FAudioNode {
public:
    static constexpr int backgroundTimeId = 2;
    static constexpr int voiceTimeId = 3;
    static constexpr int thresholdId = 4;
    static constexpr int minimumLevelId = 5;
    static constexpr int indexId = 6;

    FAudioNodeVoiceDetect();
    explicit FAudioNodeVoiceDetect(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // Switching the node off forgets whether the user was talking, without telling the graph.
    int setParameter(int id, float value) override;

    bool isTalking() const { return follower_.isTalking(); }
    const std::string& getOutputName() const noexcept { return outputName_; }

private:
    static const Setting settings[];
    VariableFloat backgroundTime_;
    VariableFloat voiceTime_;
    VariableFloat threshold_;
    VariableFloat minimumLevel_;
    VariableInteger index_;
    AudioGraph* graph_;
    dsp::LevelFollower follower_;
    std::string outputName_;
};

}  // namespace kestrane::core::nodes
