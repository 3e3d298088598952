#include "kestrane/graph/FAudioParam.hpp"

#include "kestrane/core/TextPieces.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/ValueSettingIds.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace kestrane::core::parameters {

namespace {

constexpr float largest = std::numeric_limits<float>::max();

// The plain parameter's settings beside the value settings.
constexpr NamedId plainIdsByName[] = {
    {attributes::keep, baseids::keep},           {attributes::numericItems, baseids::numericItems},
    {attributes::showValue, baseids::showValue}, {attributes::showName, baseids::showName},
    {attributes::text, baseids::text},
};

// The number at the start of an item, 0 when there is none (blanks and a "+" may precede it).
float leadingNumber(std::string_view item) {
    const std::size_t start = item.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos) {
        return 0.0f;
    }
    item.remove_prefix(start);
    if (item.size() > 1 && item.front() == '+' && item[1] != '-') {
        item.remove_prefix(1);
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
    return error == std::errc{} ? static_cast<float>(number) : 0.0f;
}

// Item number trunc(output) of the list, when the output names one.
std::optional<std::size_t> itemIndexOf(float output) {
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

FAudioParam::FAudioParam() : FAudioParam(nodes::NodeConstructorContext{}, false) {}

FAudioParam::FAudioParam(const nodes::NodeConstructorContext& context, bool registerBase)
    : FAudioNode(context),
      value_(std::string(attributes::value), 0.0f, -largest, largest),
      default_(std::string(attributes::defaultValue), 0.0f),
      exposed_(std::string(attributes::exposed), false),
      minimum_(std::string(attributes::minimum), -largest),
      maximum_(std::string(attributes::maximum), largest),
      outputModeVariable_(std::string(attributes::outputMode), 0, -1, 3),
      displayType_(std::string(attributes::displayType), 0),
      keep_(std::string(attributes::keep), false),
      numericItems_(std::string(attributes::numericItems), false),
      showValue_(std::string(attributes::showValue), true),
      showName_(std::string(attributes::showName), true),
      text_(std::string(attributes::text), ""),
      graph_(context.graph) {
    if (registerBase) {
        registerBaseVariables();
    }
}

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

void FAudioParam::registerBaseVariables() {
    registerVariables({&value_, &default_, &minimum_, &maximum_, &outputModeVariable_, &displayType_, &keep_,
                       &numericItems_, &exposed_, &showValue_, &showName_, &text_});
}

std::string_view FAudioParam::getTypeName() const { return "FAudioParameter"; }

std::string_view FAudioParam::getVersion() const { return "1.0.0"; }

int FAudioParam::setParameter(int id, float x) {
    switch (id) {
        case baseids::value: value_.setValueClamped(x); break;
        case baseids::defaultValue:
            default_.value = x;
            value_.set(VariableField::Default, default_.value);
            value_.setValueClamped(value_.getDefault<float>());
            break;
        case baseids::exposed: setExposed(x != 0.0f); break;
        case baseids::minimum:
            minimum_.value = x;
            value_.set(VariableField::Minimum, x);
            value_.setValueClamped(value_.value);
            break;
        case baseids::maximum:
            maximum_.value = x;
            value_.set(VariableField::Maximum, x);
            value_.setValueClamped(value_.value);
            break;
        case baseids::outputMode: outputMode_ = outputModeVariable_.setValueClamped(x); break;
        case baseids::displayType: displayType_.setValueClamped(x); break;
        case baseids::keep: keep_.value = x != 0.0f; break;
        case baseids::numericItems: numericItems_.value = x != 0.0f; break;
        case baseids::showValue: showValue_.value = x != 0.0f; break;
        case baseids::showName: showName_.value = x != 0.0f; break;
        default: return -1;
    }
    markChanged();
    return id;
}

void FAudioParam::setExposed(bool exposed) {
    exposed_.value = exposed;
    if (graph_ != nullptr) {
        ParameterOperation operation;
        operation.parameterName = getName();
        operation.kind = exposed ? ParameterOperation::Expose : ParameterOperation::Hide;
        graph_->pushParameterOperation(operation);
    }
}

int FAudioParam::setParameterString(int id, std::string_view text) {
    if (id != baseids::text) {
        return -1;
    }
    text_.value.assign(text);
    textSet_ = true;
    return id;
}

int FAudioParam::getParameterId(std::string_view name) const { return findValueSettingOrOwnId(plainIdsByName, name); }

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

bool FAudioParam::isUnlinked() const { return !keep_.value && targets_.empty() && elementTargets_.empty(); }

bool FAudioParam::isTimeDriven() const { return false; }

void FAudioParam::tick(std::uint32_t) {}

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
    for (const ParameterTarget& target : elementTargets_) {
        target.node->setParameterElement(target.id, target.elementIndex, output_);
    }
}

void FAudioParam::pushTextItem(const ParameterTarget& target, std::string_view items) const {
    const std::optional<std::size_t> index = itemIndexOf(output_);
    if (!index) {
        return;
    }
    const std::optional<std::string_view> item = pieceAt(items, '|', *index);
    if (!item || item->empty()) {
        return;
    }
    if (numericItems_.value) {
        target.node->setParameter(target.id, leadingNumber(*item));
    } else {
        target.node->setParameterString(target.id, *item);
    }
}

}  // namespace kestrane::core::parameters
