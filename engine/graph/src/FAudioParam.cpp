/*
 * Implements a parameter: a node holding a value with default and limits that it sends on to
 * settings of other nodes. setParameter stores a number and marks the parameter changed; commit
 * later runs update, which copies the value to output_, and propagate writes it to the targets. In
 * text-list mode the output selects an item from a text instead. Links are kept on both sides,
 * here as targets and in the target node as a linked parameter, so whichever is destroyed first
 * can tell the other.
 */
#include "kestrane/graph/FAudioParam.hpp"

#include "kestrane/core/TextPieces.hpp"
#include "kestrane/graph/AudioGraph.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace kestrane::core::parameters {

namespace {

// The order carries meaning: baseSettingsTaken hands out the first 1, 2 or 8 entries, and the
// constructor lists its Variables in the same sequence. A new entry has to fit both.
constexpr Setting parameterBaseSettings[] = {
    basesettings::name,    basesettings::value,        basesettings::defaultValue, basesettings::exposed,
    basesettings::minimum, basesettings::maximum,      basesettings::outputMode,   basesettings::displayType,
    basesettings::keep,    basesettings::numericItems, basesettings::showValue,    basesettings::showName,
    basesettings::text,
};
// The same settings for the types that answer only the name (the first) by name.
constexpr auto parameterBaseSettingsByIdBeyondName = [] {
    std::array<Setting, std::size(parameterBaseSettings)> settings{};
    for (std::size_t i = 0; i < settings.size(); ++i) {
        settings[i] = i == 0 ? parameterBaseSettings[i] : parameterBaseSettings[i].takenByIdOnly();
    }
    return settings;
}();
static_assert(parameterBaseSettingsByIdBeyondName[0].id == baseids::name);

std::span<const Setting> baseSettingsTaken(BaseSettings taken) {
    switch (taken) {
        case BaseSettings::nameOnly: return std::span(parameterBaseSettings).first(1);
        case BaseSettings::nameAndValue: return std::span(parameterBaseSettings).first(2);
        case BaseSettings::valueSettings: return std::span(parameterBaseSettings).first(8);
        case BaseSettings::allByIdBeyondName: return parameterBaseSettingsByIdBeyondName;
        case BaseSettings::all: break;
    }
    return parameterBaseSettings;
}

// std::less gives a total order even for pointers into different arrays, where a plain < would be
// unspecified.
bool isIn(std::span<const Setting> table, const Setting* setting) {
    return std::less_equal<>{}(table.data(), setting) && std::less<>{}(setting, table.data() + table.size());
}

// Compares addresses, not ids, so a derived class's own setting is not mistaken for a base one
// that shares its id.
bool isBaseSetting(const Setting* setting) {
    return isIn(parameterBaseSettings, setting) || isIn(parameterBaseSettingsByIdBeyondName, setting);
}

// The number at the start of an item, 0 when there is none (blanks and a "+" may precede it).
float leadingNumber(std::string_view item) {
    const std::size_t start = item.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos) {
        return 0.0f;
    }
    item.remove_prefix(start);
    // std::from_chars accepts no leading "+", so it is removed: "+3.5" gives 3.5. In "+-3" it
    // stays, which makes the parse fail and yields 0.
    if (item.size() > 1 && item.front() == '+' && item[1] != '-') {
        item.remove_prefix(1);
    }
    double number = 0.0;
    // Text after the number is ignored, so "12dB" gives 12. A number too large for double gives 0.
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
    return error == std::errc{} ? static_cast<float>(number) : 0.0f;
}

// Item number trunc(output) of the list, when the output names one.
std::optional<std::size_t> itemIndexOf(float output) {
    // Anything above -1 is accepted because truncation takes -0.5 to item 0. The upper bound keeps
    // the cast within range.
    if (std::isnan(output) || output <= -1.0f || output >= 1e9f) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::trunc(output));
}

void eraseTargetsOf(std::vector<ParameterTarget>& targets, const nodes::FAudioNode* node) {
    std::erase_if(targets, [node](const ParameterTarget& target) { return target.node == node; });
}

float asNumber(bool flag) { return flag ? 1.0f : 0.0f; }

}  // namespace

FAudioParam::FAudioParam() : FAudioParam(nodes::NodeConstructorContext{}, BaseSettings::all, false) {}

FAudioParam::FAudioParam(const nodes::NodeConstructorContext& context, BaseSettings taken, bool indexBaseVariables)
    : FAudioNode(context, WithoutNodeSettings{}),
      value_(basesettings::value),
      default_(basesettings::defaultValue),
      exposed_(basesettings::exposed),
      minimum_(basesettings::minimum),
      maximum_(basesettings::maximum),
      outputModeVariable_(basesettings::outputMode),
      displayType_(basesettings::displayType),
      keep_(basesettings::keep),
      numericItems_(basesettings::numericItems),
      showValue_(basesettings::showValue),
      showName_(basesettings::showName),
      text_(basesettings::text),
      graph_(context.graph) {
    // Follows the order of parameterBaseSettings; registerSettings throws if a pair disagrees. The
    // first entry is null because the name setting has no Variable here.
    Variable* const variables[] = {
        nullptr,       &value_, &default_,      &exposed_,   &minimum_,  &maximum_, &outputModeVariable_,
        &displayType_, &keep_,  &numericItems_, &showValue_, &showName_, &text_};
    const std::span<const Setting> settings = baseSettingsTaken(taken);
    registerSettings(settings, std::span(variables).first(settings.size()), indexBaseVariables);
}

// Runs before the base destructor, which then unlinks the parameters that drive this one. A node
// that is a target several times is told several times, which does no harm.
FAudioParam::~FAudioParam() {
    // Moved out first: a target may be this parameter itself, whose unlink edits these lists.
    const std::vector<ParameterTarget> targets = std::exchange(targets_, {});
    const std::vector<ParameterTarget> elementTargets = std::exchange(elementTargets_, {});
    for (const ParameterTarget& target : targets) {
        target.node->unlinkParameter(this);
    }
    for (const ParameterTarget& target : elementTargets) {
        target.node->unlinkElementParameter(this);
    }
}

std::string_view FAudioParam::getTypeName() const { return "FAudioParameter"; }

std::string_view FAudioParam::getVersion() const { return "1.0.0"; }

int FAudioParam::setParameter(int id, float x) {
    // A new default also becomes the current value, clamped to the limits. The findSetting test
    // keeps this from happening in types that don't declare a default; for them the base call
    // answers -1.
    if (id == baseids::defaultValue && findSetting(id) != nullptr) {
        default_.value = x;
        value_.set(VariableField::Default, default_.value);
        value_.setValueClamped(value_.getDefault<float>());
    } else if (FAudioNode::setParameter(id, x) == -1) {
        return -1;
    }
    // What a base setting changes besides its Variable.
    switch (isBaseSettingId(id) ? id : -1) {
        case baseids::exposed: announceExposure(); break;
        // The stored value is applied again so that it obeys the new limit. With a value of 5, a
        // new maximum of 3 brings it down to 3.
        case baseids::minimum:
            value_.set(VariableField::Minimum, minimum_.value);
            value_.setValueClamped(value_.value);
            break;
        case baseids::maximum:
            value_.set(VariableField::Maximum, maximum_.value);
            value_.setValueClamped(value_.value);
            break;
        // propagate reads this copy, so the mode has to be carried over whenever its Variable
        // changes.
        case baseids::outputMode: outputMode_ = outputModeVariable_.value; break;
        default: break;
    }
    // No target is written here; the new value goes out when commit runs update.
    markChanged();
    return id;
}

// False when a derived class has given the id to a setting of its own, which must not trigger the
// side effects in setParameter.
bool FAudioParam::isBaseSettingId(int id) const {
    const BoundSetting* bound = findSetting(id);
    return bound != nullptr && isBaseSetting(bound->setting);
}

// Queues the change on the graph rather than altering its list directly. A parameter without a
// graph announces nothing.
void FAudioParam::announceExposure() {
    if (graph_ != nullptr) {
        ParameterOperation operation;
        operation.parameterName = getName();
        operation.kind = exposed_.value ? ParameterOperation::Expose : ParameterOperation::Hide;
        graph_->pushParameterOperation(operation);
    }
}

int FAudioParam::setParameterString(int id, std::string_view text) {
    if (id != baseids::text) {
        return -1;
    }
    text_.value.assign(text);
    // Records that a text was given, which an empty text alone would not show.
    textSet_ = true;
    return id;
}

// The peer may be both a driver and a target of this parameter. Every target entry for it goes, as
// one node can be driven through several ids.
void FAudioParam::unlinkParameter(FAudioNode* peer) {
    FAudioNode::unlinkParameter(peer);
    eraseTargetsOf(targets_, peer);
}

void FAudioParam::unlinkElementParameter(FAudioNode* peer) {
    FAudioNode::unlinkElementParameter(peer);
    eraseTargetsOf(elementTargets_, peer);
}

void FAudioParam::update() {
    output_ = value_.value;
    propagate();
}

std::string_view FAudioParam::getStringValue(int) const { return {}; }

// The keep setting makes a parameter count as linked even with no targets.
bool FAudioParam::isUnlinked() const { return !keep_.value && targets_.empty() && elementTargets_.empty(); }

bool FAudioParam::isTimeDriven() const { return false; }

void FAudioParam::tick(std::uint32_t) {}

// The flag is cleared after update, so a parameter that targets itself does not stay marked by its
// own write. It is cleared on an exception too, so a failing update is not repeated until
// something changes again.
void FAudioParam::commit() {
    if (!changed_) {
        return;
    }
    try {
        update();
    } catch (...) {
        changed_ = false;
        throw;
    }
    changed_ = false;
}

// Each call adds an entry, so one node can be driven through several ids, while the node lists
// this parameter once.
void FAudioParam::addTarget(FAudioNode* node, int id) {
    if (node == nullptr) {
        return;
    }
    targets_.push_back({node, id, 0});
    node->linkParameter(this);
}

void FAudioParam::addElementTarget(FAudioNode* node, int id, int elementIndex) {
    if (node == nullptr) {
        return;
    }
    elementTargets_.push_back({node, id, elementIndex});
    node->linkElementParameter(this);
}

// Default and limits are read from value_, where setParameter puts them, not from their own
// Variables. An id not listed, such as the -1 of an unknown name, reads as 0.
float FAudioParam::getValueById(int id) const {
    switch (id) {
        case baseids::value: return value_.value;
        case baseids::defaultValue: return value_.getDefault<float>();
        case baseids::exposed: return asNumber(exposed_.value);
        case baseids::minimum: return value_.getMin<float>();
        case baseids::maximum: return value_.getMax<float>();
        case baseids::outputMode: return static_cast<float>(outputModeVariable_.value);
        case baseids::displayType: return static_cast<float>(displayType_.value);
        case baseids::numericItems: return asNumber(numericItems_.value);
        case baseids::showValue: return asNumber(showValue_.value);
        case baseids::showName: return asNumber(showName_.value);
        default: return 0.0f;
    }
}

void FAudioParam::propagate() {
    if (outputMode_ == textListOutputMode && !targets_.empty()) {
        const std::string_view items = getStringValue(baseids::itemList);
        for (const ParameterTarget& target : targets_) {
            pushTextItem(target, items);
        }
    } else {
        for (const ParameterTarget& target : targets_) {
            target.node->setParameter(target.id, output_);
        }
    }
    // Element targets get the number in both modes, even when the ordinary targets get text.
    for (const ParameterTarget& target : elementTargets_) {
        target.node->setParameterElement(target.id, target.elementIndex, output_);
    }
}

// With items "low|mid|high", an output of 1.7 selects item 1 and sends "mid". When the output
// names no item or the item is empty, the target keeps what it had.
void FAudioParam::pushTextItem(const ParameterTarget& target, std::string_view items) const {
    const std::optional<std::size_t> index = itemIndexOf(output_);
    if (!index) {
        return;
    }
    const std::optional<std::string_view> item = pieceAt(items, '|', *index);
    if (!item || item->empty()) {
        return;
    }
    // With numericItems_ set the item is sent as a number: for "10|20" and an output of 1 the
    // target receives 20.
    if (numericItems_.value) {
        target.node->setParameter(target.id, leadingNumber(*item));
    } else {
        target.node->setParameterString(target.id, *item);
    }
}

}  // namespace kestrane::core::parameters
