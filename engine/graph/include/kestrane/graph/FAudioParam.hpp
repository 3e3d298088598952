#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <cstdint>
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
    // Without a graph; the base Variables are built but not entered in the Variable index.
    FAudioParam();
    FAudioParam(const nodes::NodeConstructorContext& context, bool registerBaseVariables);
    // Detaches from every target node, so no node keeps a pointer to this parameter.
    ~FAudioParam() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    int setParameterString(int id, std::string_view text) override;
    int getParameterId(std::string_view name) const override;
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
    void registerBaseVariables();
    void pushTextItem(const ParameterTarget& target, std::string_view items) const;
    void setExposed(bool exposed);

    std::vector<ParameterTarget> targets_;
    std::vector<ParameterTarget> elementTargets_;
    bool textSet_ = false;
    bool changed_ = false;
    AudioGraph* graph_ = nullptr;
};

}  // namespace kestrane::core::parameters
