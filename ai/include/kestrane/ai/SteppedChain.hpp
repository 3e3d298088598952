#pragma once

#include <cstddef>

namespace kestrane::ai {

// One step of a node chain whose last node comes in parts (a band vocoder's bands): the first step runs
// the nodes before it too, then every step runs that part of the last node.
template <class Nodes, class Last, class Context>
void runChainStep(const Nodes& nodes, Last& last, Context& context, std::size_t step) {
    if (step == 0) {
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            nodes[i]->process(context);
        }
    }
    last.processPart(context, step);
}

}  // namespace kestrane::ai
