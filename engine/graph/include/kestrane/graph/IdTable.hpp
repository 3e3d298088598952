#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace kestrane::core::parameters {

using NamedId = std::pair<std::string_view, int>;

// The id of `name` in a parameter type's table of attribute names; -1 when it is not there.
inline int findId(std::span<const NamedId> table, std::string_view name) {
    for (const auto& [attribute, id] : table) {
        if (attribute == name) {
            return id;
        }
    }
    return -1;
}

}  // namespace kestrane::core::parameters
