#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// A symmetric hard clipper whose clipped signal is scaled back to full scale, mixed with the dry signal.
class FAudioNodeOverdrive : public FAudioNode {
public:
    static constexpr int thresholdId = 2;
    static constexpr int mixId = 3;

    FAudioNodeOverdrive();
    explicit FAudioNodeOverdrive(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;

private:
    static const Setting settings[];
    VariableFloat threshold_;
    VariableFloat mix_;
};

}  // namespace kestrane::core::nodes
