#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <variant>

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

// A live creation or removal of a node.
struct NodeOperation {
    enum Kind : std::int32_t { None = 0, Create = 1, Remove = 2 };
    enum Placement : std::int32_t { FirstChild = 1, LastChild = 2, BeforeSibling = 3, AfterSibling = 4 };

    nlohmann::json description;  // the node to create
    std::string name;            // the parent for a creation, the node for a removal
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
