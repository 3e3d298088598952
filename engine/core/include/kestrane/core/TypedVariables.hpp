#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/Variable.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::core {

// Truncation toward zero that stays defined for NaN (0) and numbers beyond the int32 range (saturating).
std::int32_t truncateSaturating(float number);

// Owners read and write `value` directly; only the clamping operations apply the range. The constructors
// from a Setting take its name, default, range and description.

class VariableInteger : public Variable {
public:
    explicit VariableInteger(const Setting& setting);
    VariableInteger(std::string name, std::int32_t defaultValue, std::string description = {});
    VariableInteger(std::string name, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum,
                    std::string description = {});

    // Truncates toward zero, then clamps to the range when there is one (a number beyond int32 saturates,
    // NaN gives the minimum, or 0 without a range). Returns the stored value.
    std::int32_t setValueClamped(float number);

    std::int32_t value;
};

class VariableFloat : public Variable {
public:
    explicit VariableFloat(const Setting& setting);
    VariableFloat(std::string name, float defaultValue, std::string description = {}, std::int32_t flags = 0);
    VariableFloat(std::string name, float defaultValue, float minimum, float maximum, std::string description = {},
                  std::int32_t flags = 0);

    float setValueClamped(float number);
    // (value - minimum) / (maximum - minimum), not limited to [0, 1].
    float getNormalized() const;

    float value;
};

class VariableDouble : public Variable {
public:
    VariableDouble(std::string name, double defaultValue, std::string description = {}, std::int32_t flags = 0);

    double setValueClamped(double number);

    double value;
};

class VariableBoolean : public Variable {
public:
    explicit VariableBoolean(const Setting& setting);
    VariableBoolean(std::string name, bool defaultValue);

    bool value;
};

class VariableString : public Variable {
public:
    explicit VariableString(const Setting& setting);
    VariableString(std::string name, std::string defaultValue);

    std::string value;
};

class VariablePath : public Variable {
public:
    explicit VariablePath(const Setting& setting);
    explicit VariablePath(std::string name);

    std::wstring value;
};

class VariableFloatList : public Variable {
public:
    explicit VariableFloatList(const Setting& setting);
    explicit VariableFloatList(std::string name);
    VariableFloatList(std::string name, float minimum, float maximum);

    // Replaces the list with the numbers of `text` split at `delimiter`, clamped to the range when there is
    // one. All or nothing: when a piece is not a number the list keeps its old content and the conversion
    // error propagates.
    void setFromText(std::string_view text, char delimiter);

    std::vector<float> value;
};

}  // namespace kestrane::core
