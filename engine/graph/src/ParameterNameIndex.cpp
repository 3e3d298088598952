/*
 * Maps a name to the first parameter added under it, and scans the given list when the entry is
 * missing or its parameter has since been renamed.
 */
#include "kestrane/graph/ParameterNameIndex.hpp"

namespace kestrane::core {

void ParameterNameIndex::added(parameters::FAudioParam* parameter) {
    // try_emplace keeps an existing entry, so of two parameters sharing a name the earlier one
    // stays.
    first_.try_emplace(parameter->getName(), parameter);
}

void ParameterNameIndex::rebuild(const ParameterList& parameters) {
    first_.clear();
    for (const auto& parameter : parameters) {
        added(parameter.get());
    }
}

parameters::FAudioParam* ParameterNameIndex::find(std::string_view name, const ParameterList& parameters) const {
    const auto entry = first_.find(name);
    if (entry != first_.end() && entry->second->getName() == name) {
        return entry->second;
    }
    for (const auto& parameter : parameters) {
        if (parameter->getName() == name) {
            return parameter.get();
        }
    }
    return nullptr;
}

}  // namespace kestrane::core
