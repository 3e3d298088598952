#pragma once

#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/time/DelayCrossfade.hpp"

#include <vector>

namespace kestrane::core::nodes {

// A plain delay line with a fractional delay time (linear interpolation between neighbouring samples)
// whose changes crossfade from the old delay to the new one. The ring holds eleven seconds.
class VAudioNodeDelay : public FAudioNode {
public:
    static constexpr int delayTimeId = 2;
    static constexpr int crossfadeTimeId = 3;

    VAudioNodeDelay();
    explicit VAudioNodeDelay(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 delay time [0, 10] s; 3 crossfade time [0, 300] ms.
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    float readAt(double position) const;
    double wrapped(double position) const;

    VariableFloat delayTime_;
    VariableFloat crossfadeTime_;
    std::vector<float> ring_;
    std::size_t write_ = 0;
    double read_;
    double oldRead_;
    DelayCrossfade crossfade_;
};

}  // namespace kestrane::core::nodes
