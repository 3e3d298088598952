/*
 * Holds what the variable types share: type, name, default, description, flags and an optional
 * range. Which constructor runs decides whether there is a range, and clamping depends on that
 * flag rather than on the bounds. The two formatting methods only build error texts and throw
 * nothing themselves.
 */
#include "kestrane/core/Variable.hpp"

namespace kestrane::core {

Variable::Variable(VariableType type, std::string name, VariableDefault defaultValue, std::string description,
                   std::int32_t flags)
    : type_(type),
      name_(std::move(name)),
      default_(std::move(defaultValue)),
      description_(std::move(description)),
      flags_(flags) {}

// Taking bounds is what marks the variable as ranged, even if both are equal.
Variable::Variable(VariableType type, std::string name, VariableDefault defaultValue, VariableBound minimum,
                   VariableBound maximum, std::string description, std::int32_t flags)
    : type_(type),
      name_(std::move(name)),
      default_(std::move(defaultValue)),
      minimum_(minimum),
      maximum_(maximum),
      description_(std::move(description)),
      flags_(flags),
      hasRange_(true) {}

// Here the setting decides: without its ranged flag the given bounds are replaced by integer
// zeros, whatever the variable's type.
Variable::Variable(VariableType type, const Setting& setting, VariableDefault defaultValue, VariableBound minimum,
                   VariableBound maximum)
    : type_(type),
      name_(setting.name),
      default_(std::move(defaultValue)),
      minimum_(setting.ranged ? minimum : VariableBound{std::int32_t{0}}),
      maximum_(setting.ranged ? maximum : VariableBound{std::int32_t{0}}),
      description_(setting.description),
      flags_(setting.flags),
      hasRange_(setting.ranged) {}

// The flag is tested first because the bounds of an unranged variable are only placeholders and
// may not even hold floats.
float Variable::clampFloat(float value) const {
    if (!hasRange_) {
        return value;
    }
    return clampToRange(value, getMin<float>(), getMax<float>());
}

std::string Variable::formatAccessError(std::string_view where, std::string_view typeName) const {
    std::string message(where);
    message += ": bad variant access while trying to get an ";
    message += typeName;
    message += " from variable ";
    message += name_;
    return message;
}

// The middle text is inserted as it is, so the caller must include the spaces around it.
std::string Variable::formatSetError(std::string_view typeName, std::string_view as) const {
    std::string message = "Variable::set: incorrect type when trying to set an ";
    message += typeName;
    message += as;
    message += name_;
    return message;
}

}  // namespace kestrane::core
