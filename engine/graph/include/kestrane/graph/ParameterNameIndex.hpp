#pragma once

#include "kestrane/graph/FAudioParam.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane::core {

// Finds the first parameter of a name, in creation order, without walking the whole list: parameter
// values arrive by name every block. The list stays the authority: an entry is used only while its
// parameter still carries that name, and names the index does not know are looked up in the list, so
// parameters renamed after they were added are still found. Updating the index allocates; lookups do not.
class ParameterNameIndex {
public:
    using ParameterList = std::vector<std::unique_ptr<parameters::FAudioParam>>;

    // After a parameter was appended to the list.
    void added(parameters::FAudioParam* parameter);
    // After parameters were removed from the list.
    void rebuild(const ParameterList& parameters);
    void clear() { first_.clear(); }

    parameters::FAudioParam* find(std::string_view name, const ParameterList& parameters) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, parameters::FAudioParam*, Hash, std::equal_to<>> first_;
};

}  // namespace kestrane::core
