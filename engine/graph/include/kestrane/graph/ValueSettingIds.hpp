#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

// The settings the plain parameter shares with the selector offered to the user: name, value and
// range, whether it is exposed, and how its value is sent and shown.
inline constexpr NamedId valueSettingIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::defaultValue, baseids::defaultValue},
    {attributes::exposed, baseids::exposed},
    {attributes::minimum, baseids::minimum},
    {attributes::maximum, baseids::maximum},
    {attributes::outputMode, baseids::outputMode},
    {attributes::displayType, baseids::displayType},
};

// The id of `name` among the value settings or else in the type's own table; -1 when neither has it.
inline int findValueSettingOrOwnId(std::span<const NamedId> ownIds, std::string_view name) {
    const int id = findId(valueSettingIds, name);
    return id != -1 ? id : findId(ownIds, name);
}

}  // namespace kestrane::core::parameters
