#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::core {

// What a setting holds.
enum class SettingKind : std::uint8_t {
    Number,       // a float
    WholeNumber,  // an int32, numbers truncated toward zero
    Switch,       // on or off
    Text,         // taken as text only (setParameterString / setParameterEx)
    NumberList,   // comma-separated numbers (setParameterList)
    File,         // a file name, resolved against the content folder
};

// How a number written to the setting (setParameter) becomes its value.
enum class SettingRule : std::uint8_t {
    clampToRange,         // below the minimum or NaN: the minimum; above the maximum: the maximum
    asGiven,              // stored unchanged, whatever the range says
    onAboveHalf,          // switch: on above 0.5
    onWhenNotZero,        // switch: on unless exactly 0 (NaN is on)
    onWhenNumberNotZero,  // switch: on unless 0 or NaN
    onWhenPositive,       // switch: on above 0
    byNode,               // the node converts the number itself (units, powers of two, linked settings)
    notNumeric,           // texts, lists and files take no number
};

// Flags a setting's Variable carries, for the tools that show it.
namespace settingflags {
inline constexpr std::int32_t frequency = 1;  // the frequency of an oscillator
}  // namespace settingflags

// One setting of a node or parameter class, declared once: the name voices write, the id setParameter
// takes, what it holds, its range and default, how a number becomes its value, and the description its
// Variable carries. A class lists its settings in a constexpr table and hands it to registerSettings.
struct Setting {
    std::string_view name;
    int id = -1;
    SettingKind kind = SettingKind::Number;
    bool ranged = false;
    // Doubles, so that every int32 bound and every float is held exactly.
    double minimum = 0.0;
    double maximum = 0.0;
    double defaultValue = 0.0;
    SettingRule rule = SettingRule::clampToRange;
    std::string_view description;
    std::int32_t flags = 0;  // settingflags, handed to its Variable
    // Off for a setting taken by id only: the name lookup passes over it, so its name is no attribute of
    // the class.
    bool named = true;

    // The same setting with another rule, for the entries whose number the node converts itself or stores
    // unclamped.
    constexpr Setting appliedByNode() const { return withRule(SettingRule::byNode); }
    constexpr Setting unclamped() const { return withRule(SettingRule::asGiven); }
    constexpr Setting withRule(SettingRule other) const {
        Setting copy = *this;
        copy.rule = other;
        return copy;
    }
    constexpr Setting withFlags(std::int32_t other) const {
        Setting copy = *this;
        copy.flags = other;
        return copy;
    }
    constexpr Setting takenByIdOnly() const {
        Setting copy = *this;
        copy.named = false;
        return copy;
    }
};

// A float in [minimum, maximum], clamped when set.
constexpr Setting numberSetting(std::string_view name, int id, float minimum, float maximum, float defaultValue,
                                std::string_view description = {}) {
    return {name,    id,           SettingKind::Number,       true,       minimum,
            maximum, defaultValue, SettingRule::clampToRange, description};
}

// A float without a range, stored as given.
constexpr Setting freeNumberSetting(std::string_view name, int id, float defaultValue,
                                    std::string_view description = {}) {
    return {name, id, SettingKind::Number, false, 0.0f, 0.0f, defaultValue, SettingRule::asGiven, description};
}

// An int32 in [minimum, maximum]: numbers are truncated toward zero, then clamped.
constexpr Setting wholeNumberSetting(std::string_view name, int id, int minimum, int maximum, int defaultValue,
                                     std::string_view description = {}) {
    return {name,
            id,
            SettingKind::WholeNumber,
            true,
            static_cast<double>(minimum),
            static_cast<double>(maximum),
            static_cast<double>(defaultValue),
            SettingRule::clampToRange,
            description};
}

// An int32 without a range: numbers are truncated toward zero (NaN gives 0, beyond int32 saturates).
constexpr Setting freeWholeNumberSetting(std::string_view name, int id, int defaultValue,
                                         std::string_view description = {}) {
    return {name,       id,  SettingKind::WholeNumber,          false,
            0.0,        0.0, static_cast<double>(defaultValue), SettingRule::clampToRange,
            description};
}

// A switch, with the rule that decides when a number turns it on.
constexpr Setting switchSetting(std::string_view name, int id, bool defaultOn,
                                SettingRule rule = SettingRule::onWhenNotZero) {
    return {name, id, SettingKind::Switch, false, 0.0f, 1.0f, defaultOn ? 1.0 : 0.0, rule, {}};
}

constexpr Setting textSetting(std::string_view name, int id) {
    return {name, id, SettingKind::Text, false, 0.0f, 0.0f, 0.0f, SettingRule::notNumeric, {}};
}

constexpr Setting fileSetting(std::string_view name, int id) {
    return {name, id, SettingKind::File, false, 0.0f, 0.0f, 0.0f, SettingRule::notNumeric, {}};
}

// A list of numbers, each clamped to [minimum, maximum] when the list has a range.
constexpr Setting listSetting(std::string_view name, int id) {
    return {name, id, SettingKind::NumberList, false, 0.0f, 0.0f, 0.0f, SettingRule::notNumeric, {}};
}
constexpr Setting listSetting(std::string_view name, int id, float minimum, float maximum) {
    return {name, id, SettingKind::NumberList, true, minimum, maximum, 0.0f, SettingRule::notNumeric, {}};
}

}  // namespace kestrane::core
