/*
 * Runs its children in series, as the base tube does, but in ascending order of their order
 * values. A changed order raises a flag on the graph, and the next process call sorts the children
 * before any audio runs. Without a graph there is no sorting.
 */
#include "kestrane/nodes/structure/FAudioNodeOrderedTube.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <string>
#include <utility>

namespace kestrane::core::nodes {

// The default of -1 places a tube ahead of those with an order of 0 or more.
constexpr Setting FAudioNodeOrderedTube::settings[] = {
    wholeNumberSetting(names::tubeOrder, orderId, -1, 1024, -1),
};

FAudioNodeOrderedTube::FAudioNodeOrderedTube() : FAudioNodeOrderedTube(NodeConstructorContext{}) {}

FAudioNodeOrderedTube::FAudioNodeOrderedTube(const NodeConstructorContext& context)
    : FAudioNodeTube(context), order_(settings[0]), graph_(context.graph) {
    registerSettings(settings, {&order_});
}

std::string_view FAudioNodeOrderedTube::getTypeName() const { return "FAudioNodeOrderedTube"; }

std::string_view FAudioNodeOrderedTube::getVersion() const { return "1.0.1"; }

void FAudioNodeOrderedTube::process(AudioBuffer& buffer) {
    sortChildren();
    FAudioNodeTube::process(buffer);
}

int FAudioNodeOrderedTube::setParameter(int id, float value) {
    // Read before the base class stores the new value, so that setting the same order again does
    // not trigger a sort.
    const int previous = order_.value;
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == orderId && order_.value != previous && graph_ != nullptr) {
        graph_->setOrderChanged(true);
    }
    return handled;
}

void FAudioNodeOrderedTube::sortChildren() {
    if (graph_ == nullptr || !graph_->isOrderChanged()) {
        return;
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        for (std::size_t j = i + 1; j < children_.size(); ++j) {
            auto* const first = dynamic_cast<FAudioNodeOrderedTube*>(children_[i].get());
            auto* const second = dynamic_cast<FAudioNodeOrderedTube*>(children_[j].get());
            // Children of other types are never swapped and keep their slots.
            if (first == nullptr || second == nullptr) {
                continue;
            }
            first->sortChildren();
            second->sortChildren();
            // Orders 3, 1, 2 become 1, 3, 2 in the first pass and 1, 2, 3 in the second.
            if (first->getOrder() > second->getOrder()) {
                std::swap(children_[i], children_[j]);
            }
        }
    }
    graph_->setOrderChanged(false);
}

}  // namespace kestrane::core::nodes
