#pragma once

#include <span>
#include <string_view>

namespace kestrane::core::nodes {

// A setting a node class defines itself, beside the base class's.
struct OwnParameter {
    std::string_view name;
    int id;
};

// The id of that name in the class's own table, -1 when the table does not hold it.
inline int findOwnParameterId(std::string_view name, std::span<const OwnParameter> table) {
    for (const OwnParameter& entry : table) {
        if (entry.name == name) {
            return entry.id;
        }
    }
    return -1;
}

}  // namespace kestrane::core::nodes
