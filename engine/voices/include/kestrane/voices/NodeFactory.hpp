#pragma once

#include "kestrane/core/Factory.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/NodeConstructorContext.hpp"

#include <string>

namespace kestrane::core::nodes {

// Every node type a voice description may name (AI voice nodes aside), each under its class name.
class NodeFactory : public arch::Factory<std::string, FAudioNode, NodeConstructorContext> {
public:
    NodeFactory();
};

}  // namespace kestrane::core::nodes
