#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::parameters {

// Ids of the parameter base's own settings.
namespace baseids {
inline constexpr int name = 0;
inline constexpr int value = 1;
inline constexpr int defaultValue = 100;
inline constexpr int exposed = 101;
inline constexpr int minimum = 102;
inline constexpr int maximum = 103;
inline constexpr int outputMode = 104;
inline constexpr int displayType = 105;
inline constexpr int itemList = 107;  // asked of getStringValue by the text-list output mode
inline constexpr int keep = 108;
inline constexpr int numericItems = 109;
inline constexpr int showValue = 110;
inline constexpr int showName = 111;
inline constexpr int text = 112;
}  // namespace baseids

// The parameter base's settings, in the order of its table: a type takes the first one, two, eight or all of
// them (see BaseSettings), and may list one of the others among its own settings.
namespace basesettings {
inline constexpr float largest = std::numeric_limits<float>::max();
// The value is clamped to the range that min and max set; min and max themselves are stored as given.
inline constexpr Setting name = textSetting(attributes::name, baseids::name);
inline constexpr Setting value = numberSetting(attributes::value, baseids::value, -largest, largest, 0.0f);
inline constexpr Setting defaultValue =
    freeNumberSetting(attributes::defaultValue, baseids::defaultValue, 0.0f).appliedByNode();
inline constexpr Setting exposed = switchSetting(attributes::exposed, baseids::exposed, false);
inline constexpr Setting minimum = freeNumberSetting(attributes::minimum, baseids::minimum, -largest);
inline constexpr Setting maximum = freeNumberSetting(attributes::maximum, baseids::maximum, largest);
inline constexpr Setting outputMode = wholeNumberSetting(attributes::outputMode, baseids::outputMode, -1, 3, 0);
inline constexpr Setting displayType = freeWholeNumberSetting(attributes::displayType, baseids::displayType, 0);
inline constexpr Setting keep = switchSetting(attributes::keep, baseids::keep, false);
inline constexpr Setting numericItems = switchSetting(attributes::numericItems, baseids::numericItems, false);
inline constexpr Setting showValue = switchSetting(attributes::showValue, baseids::showValue, true);
inline constexpr Setting showName = switchSetting(attributes::showName, baseids::showName, true);
inline constexpr Setting text = textSetting(attributes::text, baseids::text);
}  // namespace basesettings

// Which of the base's settings (from the start of its table) a parameter type takes.
enum class BaseSettings : std::uint8_t {
    nameOnly,           // ID
    nameAndValue,       // ID, input
    valueSettings,      // ID, input, default, exposed, min, max, outputMode, displayType
    all,                // and keep, numericItems, showValue, showName, text
    allByIdBeyondName,  // all, but only ID answered by name: the others are taken by id only
};

// Output mode that pushes items of a text list instead of numbers.
inline constexpr std::int32_t textListOutputMode = 2;

// One setting of another node (or parameter) that a parameter drives.
struct ParameterTarget {
    nodes::FAudioNode* node = nullptr;
    int id = 0;
    int elementIndex = 0;  // 0 for simple targets
};

// A node that processes no audio: it computes one number, its output, and pushes it into settings of its
// targets whenever something marked it changed. The plain parameter forwards its value unchanged.
//
// Ids: 0 name, 1 value, 100 default, 101 exposed, 102 minimum, 103 maximum, 104 output mode (2 pushes items
// of a text list, anything else numbers), 105 stored, 108 keep (stays in the graph without targets),
// 109 numeric items, 110 and 111 stored, 112 text.
class FAudioParam : public nodes::FAudioNode {
public:
    // Without a graph; every base setting, its Variables built but not entered in the Variable index.
    FAudioParam();
    // A type declares the base settings it takes; their Variables are entered in the Variable index unless
    // the type enters a selection of its own.
    FAudioParam(const nodes::NodeConstructorContext& context, BaseSettings taken, bool indexBaseVariables = true);
    // Detaches from every target node, so no node keeps a pointer to this parameter.
    ~FAudioParam() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Applies a declared setting by its rule and marks the parameter changed; -1 for the others.
    int setParameter(int id, float value) override;
    int setParameterString(int id, std::string_view text) override;
    void unlinkParameter(FAudioNode* peer) override;
    void unlinkElementParameter(FAudioNode* peer) override;

    // Recomputes the output and pushes it to the targets.
    virtual void update();
    // A text of the parameter by id (empty in the base); valid until the parameter changes. A view, so
    // that pushing text items on the audio thread does not allocate.
    virtual std::string_view getStringValue(int id) const;
    virtual bool isUnlinked() const;
    virtual bool isTimeDriven() const;
    virtual void tick(std::uint32_t frames);
    // Runs update once when marked changed, then clears the mark (also when update throws).
    virtual void commit();

    // Targets are recorded on both sides: the target node links this parameter too.
    void addTarget(FAudioNode* node, int id);
    void addElementTarget(FAudioNode* node, int id, int elementIndex);
    const std::vector<ParameterTarget>& getTargets() const { return targets_; }
    const std::vector<ParameterTarget>& getElementTargets() const { return elementTargets_; }

    float getValueById(int id) const;
    void markChanged() { changed_ = true; }
    bool isChanged() const { return changed_; }
    bool hasText() const { return textSet_; }
    const std::string& getText() const { return text_.value; }
    AudioGraph* getGraph() const { return graph_; }

protected:
    // The ids of the switches every node stores (enabled, toggle, mono), which a parameter declares none of.
    // The expression, clock and random-draw types have always taken them, doing nothing with them.
    static constexpr bool isNodeSwitchId(int id) { return id == enabledId || id == toggleId || id == monoId; }
    // Whether the id is that of a base setting the type takes.
    bool isBaseSettingId(int id) const;

    // Pushes the output value to every target by the output mode.
    void propagate();

    float output_ = 0.0f;
    std::int32_t outputMode_ = 0;

    VariableFloat value_;
    VariableFloat default_;
    VariableBoolean exposed_;
    VariableFloat minimum_;
    VariableFloat maximum_;
    VariableInteger outputModeVariable_;
    VariableInteger displayType_;
    VariableBoolean keep_;
    VariableBoolean numericItems_;
    VariableBoolean showValue_;
    VariableBoolean showName_;
    VariableString text_;

private:
    void pushTextItem(const ParameterTarget& target, std::string_view items) const;
    void announceExposure();

    std::vector<ParameterTarget> targets_;
    std::vector<ParameterTarget> elementTargets_;
    bool textSet_ = false;
    bool changed_ = false;
    AudioGraph* graph_ = nullptr;
};

}  // namespace kestrane::core::parameters
