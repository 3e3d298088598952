#pragma once

#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/time/DelayCrossfade.hpp"

#include <vector>

namespace kestrane::core::nodes {

// An echo like FAudioNodeRDelay, in true stereo, whose delay changes crossfade from the old delay to the
// new one; feedback and repeats follow each other. Delay time 0 (the default) echoes after the full ten
// seconds of the ring.
class VAudioNodeRDelay : public FAudioNode {
public:
    static constexpr int delayTimeId = 2;
    static constexpr int crossfadeTimeId = 3;
    static constexpr int feedbackId = 4;
    static constexpr int repeatsId = 5;
    static constexpr int echoLevelId = 6;

    VAudioNodeRDelay();
    explicit VAudioNodeRDelay(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 delay time [0, 10] s; 3 crossfade time [0, 300] ms; 4 feedback [0, 1] (sets the repeats);
    // 5 repeats [1, 20] (sets the feedback); 6 echo level [0, 1].
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    float echoStep(std::vector<float>& ring, float sample) const;
    void advance();

    VariableFloat delayTime_;
    VariableFloat crossfadeTime_;
    VariableFloat feedback_;
    VariableInteger repeats_;
    VariableFloat echoLevel_;
    std::size_t capacity_;
    std::vector<float> rings_[2];
    std::size_t write_ = 0;
    std::size_t read_ = 0;
    std::size_t oldRead_ = 0;
    DelayCrossfade crossfade_;
};

}  // namespace kestrane::core::nodes
