#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kestrane::core {

namespace nodes {
class FAudioNode;
}

// A value for a graph parameter by name, or for one parameter id of a given node.
struct ParameterCommand {
    enum Kind : std::int32_t { Text = 0, Number = 1 };

    std::int32_t kind = Number;  // other kinds are skipped
    std::variant<std::string, float> value = 0.0f;
    std::string parameterName;
    nodes::FAudioNode* targetNode = nullptr;  // when set, the command goes to this node's parameterId
    std::int32_t parameterId = -1;
    bool directOnly = false;  // without a target node: do not apply by name
};

// A graph parameter that is to drive a setting (`id`) of a node or parameter.
struct ParameterLink {
    std::string name;
    nodes::FAudioNode* target = nullptr;
    std::int32_t id = 0;
    bool createMissing = false;  // a bare name creates a plain parameter; an "@" reference does not
};

// What a node built away from its graph still owes that graph: the links from graph parameters to its
// settings, and the first talking node of its subtree. The thread that links the node in does it.
struct PendingGraphWork {
    std::vector<ParameterLink> links;
    nodes::FAudioNode* talkingNode = nullptr;
};

// A live creation or removal of a node.
struct NodeOperation {
    enum Kind : std::int32_t { None = 0, Create = 1, Remove = 2 };
    enum Placement : std::int32_t { FirstChild = 1, LastChild = 2, BeforeSibling = 3, AfterSibling = 4 };

    nlohmann::json description;  // the node to create, when the thread applying the edit builds it
    // Or the node the queueing thread built, shared-owned already, with what it still owes the graph and
    // room for its parent's child list, so that linking it in allocates nothing.
    std::shared_ptr<nodes::FAudioNode> builtNode;
    PendingGraphWork pendingWork;
    std::vector<std::shared_ptr<nodes::FAudioNode>> childListRoom;
    std::string name;  // the parent for a creation, the node for a removal
    std::int32_t placement = FirstChild;
    std::string referenceSibling;
    std::int32_t kind = None;
};

// A live change of a graph parameter.
struct ParameterOperation {
    enum Kind : std::int32_t { Create = 1, Remove = 2, Expose = 3, Hide = 4 };

    std::string parameterName;
    nlohmann::json description;  // for Create only
    std::int32_t kind = Create;
};

// A live exchange of two sibling nodes, by name.
struct SwapOperation {
    std::string first;
    std::string second;
};

}  // namespace kestrane::core
