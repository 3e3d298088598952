#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <vector>

namespace kestrane::core::nodes {

// A plain delay line of up to ten seconds, in whole samples. The ring is allocated at construction.
// Disabling the node with a value of 0 or less clears the ring.
class FAudioNodeDelay : public FAudioNode {
public:
    static constexpr int delayTimeId = 2;

    FAudioNodeDelay();
    explicit FAudioNodeDelay(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 delay time [0, 10] s; 0 and 10 both give no delay.
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableFloat delayTime_;
    std::vector<float> ring_;
    std::size_t write_ = 0;
    std::size_t read_ = 0;
};

}  // namespace kestrane::core::nodes
