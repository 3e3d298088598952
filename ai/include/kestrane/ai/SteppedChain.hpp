#pragma once

#include <cstddef>

namespace kestrane::ai {

// The steps of a node chain whose last node comes in parts (a band vocoder's bands): the nodes before it,
// then each part of the last node.
template <class Last>
std::size_t chainStepCount(const Last& last) {
    return last.partCount() + 1;
}

template <class Nodes, class Last, class Context>
void runChainStep(const Nodes& nodes, Last& last, Context& context, std::size_t step) {
    if (step > 0) {
        last.processPart(context, step - 1);
        return;
    }
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        nodes[i]->process(context);
    }
}

}  // namespace kestrane::ai
