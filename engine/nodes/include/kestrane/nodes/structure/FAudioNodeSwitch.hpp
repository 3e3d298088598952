#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"

namespace kestrane::core::nodes {

// Runs exactly one child, chosen by a 1-based selection, whatever that child's enabled flag says; the
// others keep their state. Without a child at the selection the block passes unchanged.
class FAudioNodeSwitch : public FAudioNodeWithChildrenNode {
public:
    static constexpr int selectionId = 2;

    FAudioNodeSwitch();
    explicit FAudioNodeSwitch(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2: the selection, brought into 1 .. child count when it is set (values up to 0 select the first).
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    FAudioNode* selectedChild() const;

    VariableInteger selection_;
};

}  // namespace kestrane::core::nodes
