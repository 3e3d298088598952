#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Places a stereo signal between left and right with an equal-power law; the gains follow the pan with the
// smoothing time and start at 0, so a new pan fades in. A mono block passes unchanged. No output limit.
class FAudioNodePan : public FAudioNode {
public:
    static constexpr int panId = 2;
    static constexpr int smoothingTimeId = 3;

    FAudioNodePan();
    explicit FAudioNodePan(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 pan [-1, 1] (-1 left, 1 right); 3 smoothing time [0, 100] ms.
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    void updateTargets();

    VariableFloat pan_;
    VariableFloat smoothingTime_;
    float targetLeft_ = 0.0f;
    float targetRight_ = 0.0f;
    float gainLeft_ = 0.0f;
    float gainRight_ = 0.0f;
    float coefficient_ = 0.0f;
};

}  // namespace kestrane::core::nodes
