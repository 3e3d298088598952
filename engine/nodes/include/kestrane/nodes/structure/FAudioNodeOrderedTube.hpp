#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/nodes/structure/FAudioNodeTube.hpp"

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// A serial chain whose child ordered tubes run in the order of their order values (lower first), sorted
// again when any ordered tube of the graph changes its order. Other children keep their list places.
class FAudioNodeOrderedTube : public FAudioNodeTube {
public:
    static constexpr int orderId = 2;

    FAudioNodeOrderedTube();
    explicit FAudioNodeOrderedTube(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Sorts when the graph flags an order change, then runs the children as a tube.
    void process(AudioBuffer& buffer) override;
    // 2: the order, truncated and limited to [-1, 1024]; a change raises the graph's order-changed flag.
    int setParameter(int id, float value) override;

    // While the graph flags an order change: brings the child ordered tubes (sorted themselves first)
    // into ascending order, then clears the flag. Without a graph there is never anything to sort.
    void sortChildren();

    int getOrder() const noexcept { return order_.value; }

private:
    static const Setting settings[];
    VariableInteger order_;
    AudioGraph* graph_;
};

}  // namespace kestrane::core::nodes
