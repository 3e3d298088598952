/*
 * Gives audio nodes their common base: settings that are found by name or id, default audio
 * processing, and the links back to the parameters that drive a node. A constructor hands tables
 * of settings and matching Variables to registerSettings, which checks them and fills settings_.
 * From then on setParameter looks an id up there and stores the number by the setting's rule.
 * process picks the mono or stereo path by channel count, and stereo falls back to mono. The
 * destructor tells linked parameters to drop the node, so they don't write to it afterwards.
 */
#include "kestrane/graph/FAudioNode.hpp"

#include "kestrane/graph/VoiceFormatNames.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kestrane::core::nodes {

namespace {

// The order is fixed: the constructors take these entries by index and pair them with the
// Variables by position. The table must outlive the nodes because settings_ keeps pointers to its
// entries.
constexpr Setting everyNodesSettings[] = {
    switchSetting(graphnames::nodeEnabled, FAudioNode::enabledId, true, SettingRule::onAboveHalf),
    switchSetting(graphnames::nodeToggle, FAudioNode::toggleId, false, SettingRule::onWhenNumberNotZero),
    switchSetting(graphnames::nodeMono, FAudioNode::monoId, false, SettingRule::onAboveHalf),
    textSetting(graphnames::nodeName, FAudioNode::nameId),
};

// The rules differ at the edges: 0.5 is off under onAboveHalf but on under the others, and -1 is
// on under onWhenNumberNotZero yet off under onWhenPositive. NaN is off under the three named
// rules, but on under the default one, since NaN != 0 holds.
bool switchedOn(SettingRule rule, float value) {
    switch (rule) {
        case SettingRule::onAboveHalf: return value > 0.5f;
        case SettingRule::onWhenNumberNotZero: return value != 0.0f && !std::isnan(value);
        case SettingRule::onWhenPositive: return value > 0.0f;
        default: return value != 0.0f;
    }
}

// Stores a number by the setting's rule; false when the rule leaves it to the node or takes no number.
bool applyNumber(const Setting& setting, Variable& variable, float value) {
    if (setting.rule == SettingRule::byNode || setting.rule == SettingRule::notNumeric) {
        return false;
    }
    // The casts below are unchecked. They rely on registerSettings having refused a Variable whose
    // type does not fit the setting's kind.
    switch (setting.kind) {
        case SettingKind::Number: {
            auto& number = static_cast<VariableFloat&>(variable);
            // asGiven is the one rule that bypasses the Variable's clamping.
            if (setting.rule == SettingRule::asGiven) {
                number.value = value;
            } else {
                number.setValueClamped(value);
            }
            return true;
        }
        case SettingKind::WholeNumber: static_cast<VariableInteger&>(variable).setValueClamped(value); return true;
        case SettingKind::Switch:
            static_cast<VariableBoolean&>(variable).value = switchedOn(setting.rule, value);
            return true;
        default: return false;
    }
}

VariableType variableTypeOf(SettingKind kind) {
    switch (kind) {
        case SettingKind::Number: return VariableType::Float;
        case SettingKind::WholeNumber: return VariableType::Integer;
        case SettingKind::Switch: return VariableType::Boolean;
        case SettingKind::Text: return VariableType::String;
        case SettingKind::NumberList: return VariableType::FloatList;
        case SettingKind::File: return VariableType::Path;
    }
    return VariableType::String;
}

// A byNode setting counts as numeric here although applyNumber refuses it: the node itself handles
// the number.
bool takesNumbers(const Setting& setting) { return setting.rule != SettingRule::notNumeric; }

// Keeps at most one entry per parameter, even when it drives several settings of the node, so one
// eraseFirst is enough to undo the link.
void appendOnce(std::vector<FAudioNode*>& list, FAudioNode* parameter) {
    if (parameter != nullptr && std::find(list.begin(), list.end(), parameter) == list.end()) {
        list.push_back(parameter);
    }
}

void eraseFirst(std::vector<FAudioNode*>& list, FAudioNode* parameter) {
    const auto found = std::find(list.begin(), list.end(), parameter);
    if (parameter != nullptr && found != list.end()) {
        list.erase(found);
    }
}

}  // namespace

FAudioNode::FAudioNode() : FAudioNode(NodeConstructorContext{}) {}

// The Variables are constructed by the delegated constructor before their addresses go into
// settings_.
FAudioNode::FAudioNode(const NodeConstructorContext& context) : FAudioNode(context, WithoutNodeSettings{}) {
    registerSettings(everyNodesSettings, {&enabled_, &toggle_, &mono_, &name_});
}

// Leaves the four common settings undeclared, so a derived class can use their names and ids for
// its own. FAudioParam is built this way.
FAudioNode::FAudioNode(const NodeConstructorContext& context, WithoutNodeSettings)
    : sampleRate_(context.sampleRate),
      enabled_(everyNodesSettings[0]),
      toggle_(everyNodesSettings[1]),
      mono_(everyNodesSettings[2]),
      name_(everyNodesSettings[3]),
      enabledFlag_(true),
      monoFlag_(false) {}

FAudioNode::~FAudioNode() { unlinkFromParameters(); }

// Each parameter answers by erasing its targets that point at this node. A second call finds both
// lists empty and does nothing.
void FAudioNode::unlinkFromParameters() {
    // Moved out first: a parameter linked to itself edits these lists while it is told to drop this node.
    for (FAudioNode* parameter : std::exchange(linkedParameters_, {})) {
        parameter->unlinkParameter(this);
    }
    for (FAudioNode* parameter : std::exchange(linkedElementParameters_, {})) {
        parameter->unlinkElementParameter(this);
    }
}

std::string_view FAudioNode::getTypeName() const { return "FAudioNode"; }

std::string_view FAudioNode::getVersion() const { return "1.0.3"; }

// One channel goes to processMono and two to processStereo; any other count, 0 included, throws.
void FAudioNode::process(AudioBuffer& buffer) {
    if (buffer.channelCount == 1) {
        processMono(buffer.channels[0], buffer.frameCount);
    } else if (buffer.channelCount == 2) {
        processStereo(buffer.channels[0], buffer.channels[1], buffer.frameCount);
    } else {
        // Names the base class on purpose, whatever the node's own type.
        throw std::runtime_error("FAudioNode::process => No support for multichannel processing in node FAudioNode");
    }
}

void FAudioNode::processMono(float*, std::size_t) noexcept {}

void FAudioNode::processStereo(float* left, float* right, std::size_t frames) noexcept {
    processStereoAsMono(left, right, frames);
}

// Mixes into the left buffer, processes that, then copies the result to the right, so both
// channels end up equal. Samples 0.8 and 0.4 give 0.6, while 1.5 and 1.0 average 1.25 and are cut
// to 1. The clamp covers the input of processMono, not its output.
void FAudioNode::processStereoAsMono(float* left, float* right, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = std::clamp((left[i] + right[i]) * 0.5f, -1.0f, 1.0f);
    }
    processMono(left, frames);
    std::copy(left, left + frames, right);
}

// Returns the id when the number was stored and -1 when the id is unknown, has no Variable or its
// rule refuses the number. Derived classes use that -1 to tell whether to go on.
int FAudioNode::setParameter(int id, float value) {
    const BoundSetting* bound = findSetting(id);
    if (bound == nullptr || bound->variable == nullptr || !applyNumber(*bound->setting, *bound->variable, value)) {
        return -1;
    }
    // The atomic flags copy the switch after the rule has been applied, not the raw number: 0.3
    // for enabledId stores false.
    if (id == enabledId) {
        enabledFlag_.exchange(enabled_.value, std::memory_order_acq_rel);
    } else if (id == monoId) {
        monoFlag_.exchange(mono_.value, std::memory_order_acq_rel);
    }
    return id;
}

// The base takes no element, list or text writes and answers -1, as setParameter does for a
// refused number. The name is changed through setName instead.
int FAudioNode::setParameterElement(int, int, float) { return -1; }

int FAudioNode::setParameterList(int, std::string_view) { return -1; }

int FAudioNode::setParameterString(int, std::string_view) { return -1; }

int FAudioNode::getParameterId(std::string_view name) const { return findDeclaredId(name); }

// Settings with named false are passed over here, yet findSetting still reaches them by id.
int FAudioNode::findDeclaredId(std::string_view name) const noexcept {
    const auto found = std::find_if(settings_.begin(), settings_.end(), [name](const BoundSetting& bound) {
        return bound.setting->named && bound.setting->name == name;
    });
    return found != settings_.end() ? found->setting->id : -1;
}

// An id may belong to two settings, one numeric and one text. The numeric one wins whatever their
// order, and the text one is returned when it stands alone.
const FAudioNode::BoundSetting* FAudioNode::findSetting(int id) const noexcept {
    const BoundSetting* textOnly = nullptr;
    for (const BoundSetting& bound : settings_) {
        if (bound.setting->id != id) {
            continue;
        }
        if (takesNumbers(*bound.setting)) {
            return &bound;
        }
        textOnly = &bound;
    }
    return textOnly;
}

bool FAudioNode::hasChildren() const { return false; }

bool FAudioNode::isRandom() const { return false; }

float FAudioNode::getOutputValue(int, int* status) {
    if (status != nullptr) {
        *status = 0;
    }
    return 0.0f;
}

void FAudioNode::unlinkParameter(FAudioNode* parameter) { eraseFirst(linkedParameters_, parameter); }

void FAudioNode::unlinkElementParameter(FAudioNode* parameter) { eraseFirst(linkedElementParameters_, parameter); }

int FAudioNode::setParameterEx(int, std::string_view, std::string_view) { return -1; }

void FAudioNode::setBlockSize(std::size_t) {}

// The name is kept twice, in the Variable and in nodeName_, so both must change together.
void FAudioNode::setName(std::string_view name) {
    name_.value.assign(name);
    nodeName_.assign(name);
}

void FAudioNode::linkParameter(FAudioNode* parameter) { appendOnce(linkedParameters_, parameter); }

void FAudioNode::linkElementParameter(FAudioNode* parameter) { appendOnce(linkedElementParameters_, parameter); }

// Enters the Variables in variables_ alone. Without an entry in settings_, neither findSetting nor
// findDeclaredId sees them.
void FAudioNode::registerVariables(std::initializer_list<Variable*> variables) {
    for (Variable* variable : variables) {
        variables_.emplace(variable->getName(), variable);
    }
}

void FAudioNode::registerSettings(std::span<const Setting> table, std::initializer_list<Variable*> variables) {
    registerSettings(table, std::span(variables.begin(), variables.size()), true);
}

// Pairs settings and Variables by position and throws std::logic_error on a mismatch, so a wrong
// table shows up at construction. Both the table and the Variables must live as long as the node,
// since their addresses are stored.
void FAudioNode::registerSettings(std::span<const Setting> table, std::span<Variable* const> variables,
                                  bool enterInIndex) {
    if (table.size() != variables.size()) {
        throw std::logic_error("FAudioNode::registerSettings: " + std::to_string(table.size()) + " settings, " +
                               std::to_string(variables.size()) + " variables");
    }
    auto variable = variables.begin();
    for (const Setting& setting : table) {
        // A setting the class keeps outside a Variable (a text it parses, say) has none, and sets itself.
        const bool held = *variable != nullptr;
        // A held Variable must agree in name and type, because applyNumber casts by kind. A
        // missing one is accepted for byNode and notNumeric, the rules under which applyNumber
        // never touches the Variable.
        if (held ? (*variable)->getName() != setting.name || (*variable)->getType() != variableTypeOf(setting.kind)
                 : setting.rule != SettingRule::byNode && setting.rule != SettingRule::notNumeric) {
            throw std::logic_error("FAudioNode::registerSettings: the variable of setting " +
                                   std::string(setting.name) + " does not match it");
        }
        // A repeated name always clashes, but a repeated id clashes only between two numeric or
        // two non-numeric settings. Id 5 may thus serve one number and one text under different
        // names.
        const bool taken = std::any_of(settings_.begin(), settings_.end(), [&setting](const BoundSetting& bound) {
            return bound.setting->name == setting.name ||
                   (bound.setting->id == setting.id && takesNumbers(*bound.setting) == takesNumbers(setting));
        });
        if (taken) {
            throw std::logic_error("FAudioNode::registerSettings: setting " + std::string(setting.name) + " (" +
                                   std::to_string(setting.id) + ") declared twice");
        }
        settings_.push_back({&setting, *variable});
        // Without enterInIndex the Variable still works through its setting but is not entered in
        // variables_.
        if (held && enterInIndex) {
            variables_.emplace((*variable)->getName(), *variable);
        }
        ++variable;
    }
}

}  // namespace kestrane::core::nodes
