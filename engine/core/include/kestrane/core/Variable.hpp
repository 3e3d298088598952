#pragma once

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/core/Setting.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrane::core {

enum class VariableType : std::int32_t {
    Integer = 0,
    Float = 1,
    Double = 2,
    Boolean = 3,
    String = 4,
    FloatList = 6,
    Path = 7,
};

using VariableDefault = std::variant<std::int32_t, float, double, bool, std::string>;
using VariableBound = std::variant<std::int32_t, float, double>;

template <class T, class Variant>
struct isAlternativeOf : std::false_type {};
template <class T, class... Alternatives>
struct isAlternativeOf<T, std::variant<Alternatives...>> : std::disjunction<std::is_same<T, Alternatives>...> {};

// Which of the tagged fields Variable::set writes.
enum class VariableField { Default, Minimum, Maximum };

// The type names that variable errors print.
template <class T>
constexpr std::string_view variableTypeName() {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return "int";
    } else if constexpr (std::is_same_v<T, float>) {
        return "float";
    } else if constexpr (std::is_same_v<T, double>) {
        return "double";
    } else {
        static_assert(std::is_same_v<T, bool>, "Variables hold int, float, double or bool numbers");
        return "bool";
    }
}

// Below the minimum or not a number gives the minimum, otherwise the smaller of the maximum and the value
// (so an inverted range gives the maximum for every value at or above the minimum).
template <class T>
T clampToRange(T value, T minimum, T maximum) {
    if (value < minimum || std::isnan(value)) {
        return minimum;
    }
    return maximum < value ? maximum : value;
}

// A named, typed setting of a node or parameter: default, optional range, description, flags and options.
// The typed classes below add the current value.
class Variable {
public:
    VariableType getType() const { return type_; }
    const std::string& getName() const { return name_; }
    const std::string& getDescription() const { return description_; }
    std::int32_t getFlags() const { return flags_; }
    const std::vector<std::string>& getOptions() const { return options_; }
    bool hasRange() const { return hasRange_; }

    template <class T>
    const T& getDefault() const {
        return access<T>(default_, "Variable::getDefault");
    }
    template <class T>
    const T& getMin() const {
        return access<T>(minimum_, "Variable::getMin");
    }
    template <class T>
    const T& getMax() const {
        return access<T>(maximum_, "Variable::getMax");
    }

    // Stores into a field that already holds the alternative of type T; never changes an alternative's type.
    template <class T>
    void set(VariableField field, T value) {
        if (field == VariableField::Default) {
            assign(default_, value, " as default to variable ");
        } else if (field == VariableField::Minimum) {
            assign(minimum_, value, " as minimum to variable ");
        } else {
            assign(maximum_, value, " as  maximum to variable ");
        }
    }

protected:
    Variable(VariableType type, std::string name, VariableDefault defaultValue, std::string description = {},
             std::int32_t flags = 0);
    Variable(VariableType type, std::string name, VariableDefault defaultValue, VariableBound minimum,
             VariableBound maximum, std::string description = {}, std::int32_t flags = 0);

    // Name, description and whether the bounds are a range from the setting's declaration.
    Variable(VariableType type, const Setting& setting, VariableDefault defaultValue, VariableBound minimum,
             VariableBound maximum);

    // The rule of clampToRange over the float bounds; the value unchanged without a range.
    float clampFloat(float value) const;

    std::string formatAccessError(std::string_view where, std::string_view typeName) const;

private:
    template <class T, class Variant>
    const T& access(const Variant& field, std::string_view where) const {
        if constexpr (isAlternativeOf<T, Variant>::value) {
            if (const T* stored = std::get_if<T>(&field)) {
                return *stored;
            }
        }
        throw exceptions::VariableException(formatAccessError(where, variableTypeName<T>()));
    }

    template <class T, class Variant>
    void assign(Variant& field, T value, std::string_view as) {
        if constexpr (isAlternativeOf<T, Variant>::value) {
            if (T* stored = std::get_if<T>(&field)) {
                *stored = value;
                return;
            }
        }
        throw exceptions::VariableException(formatSetError(variableTypeName<T>(), as));
    }

    std::string formatSetError(std::string_view typeName, std::string_view as) const;

    VariableType type_;
    std::string name_;
    VariableDefault default_;
    VariableBound minimum_{std::int32_t{0}};
    VariableBound maximum_{std::int32_t{0}};
    std::string description_;
    std::int32_t flags_ = 0;
    std::vector<std::string> options_;
    bool hasRange_ = false;
};

}  // namespace kestrane::core
