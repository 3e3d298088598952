#pragma once

#include "kestrane/ai/KsAiNode.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::ai {

// A strategy whose chain is a list of nodes named by a configuration. TNodeFactory maps a name to a node
// id (idOf) and creates nodes by id from the context (create, which throws "Unable to find a type
// registered for ID " for an id without a creator).
template <class TNodeFactory, class TContext>
class KsAiStrategyBase {
public:
    using Context = TContext;

    // Every name is translated before any node is built: an unknown name is the refusal, whatever a node
    // built before it would have failed on (a missing model file, say).
    KsAiStrategyBase(TContext& context, const std::vector<std::string>& nodeNames) {
        const TNodeFactory factory;
        std::vector<decltype(factory.idOf(std::string()))> ids;
        ids.reserve(nodeNames.size());
        for (const std::string& name : nodeNames) {
            ids.push_back(factory.idOf(name));
        }
        for (const auto id : ids) {
            std::unique_ptr<KsAiNode<TContext>> node = factory.create(id, context);
            requiredInputSize = std::max(requiredInputSize, node->getRequiredInputSize(context));
            nodes_.push_back(std::move(node));
        }
    }
    virtual ~KsAiStrategyBase() = default;

    virtual void process(TContext& context) {
        for (const auto& node : nodes_) {
            node->process(context);
        }
    }
    void reset(TContext& context) {
        for (const auto& node : nodes_) {
            node->reset(context);
        }
    }

    std::size_t requiredInputSize = 0;

private:
    std::vector<std::unique_ptr<KsAiNode<TContext>>> nodes_;
};

}  // namespace kestrane::ai
