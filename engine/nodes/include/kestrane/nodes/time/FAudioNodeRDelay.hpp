#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <vector>

namespace kestrane::core::nodes {

// An echo: a delayed copy is added to the signal and fed back into the line. The number of repeats may be
// given instead of the feedback. Mono by default (both channels carry the echo of their average); with mono
// off each channel echoes on its own.
class FAudioNodeRDelay : public FAudioNode {
public:
    static constexpr int delayTimeId = 2;
    static constexpr int feedbackId = 3;
    static constexpr int repeatsId = 4;
    static constexpr int echoLevelId = 5;

    FAudioNodeRDelay();
    explicit FAudioNodeRDelay(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 delay time [0, 10] s (0 and 10 both echo after ten seconds); 3 feedback [0, 1]; 4 repeats [1, 20],
    // which sets the feedback; 5 echo level [0, 1].
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    struct Channel {
        std::vector<float> ring;
        std::size_t write = 0;
        std::size_t read = 0;
    };

    void echo(Channel& channel, float* samples, std::size_t frames);

    VariableFloat delayTime_;
    VariableFloat feedback_;
    VariableInteger repeats_;
    VariableFloat echoLevel_;
    std::size_t capacity_;
    Channel channels_[2];
};

}  // namespace kestrane::core::nodes
