/*
 * Steps through a list of values in order, one for each 1 received on the trigger input.
 * setParameterEx() adds to the end of values_, and next_ holds the position of the value the next
 * trigger will send. At the end of the list step() either stops or, with loop_ on, goes back to
 * the start.
 */
#include "kestrane/parameters/VAudioParameterSequence.hpp"

#include "kestrane/core/PrintFixed.hpp"
#include "kestrane/core/StringToFloat.hpp"
#include "kestrane/core/TextPieces.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int triggerId = 1;
constexpr int valuesId = 2;
constexpr int loopId = 3;
constexpr int resetId = 4;

// Every number acts as the sequence says: 1 triggers a step, a value is appended, only 1 loops, any number
// resets.
constexpr Setting sequenceSettings[] = {
    switchSetting(attributes::trigger, triggerId, false).appliedByNode(),
    listSetting(attributes::values, valuesId).appliedByNode(),
    switchSetting(attributes::loop, loopId, false).appliedByNode(),
    textSetting(attributes::reset, resetId).appliedByNode(),
};

}  // namespace

VAudioParameterSequence::VAudioParameterSequence(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      trigger_(sequenceSettings[0]),
      values_(sequenceSettings[1]),
      loop_(sequenceSettings[2]),
      reset_(std::string(attributes::reset), "0") {
    registerSettings(sequenceSettings, {&trigger_, &values_, &loop_, &reset_});
}

std::string_view VAudioParameterSequence::getTypeName() const { return "VAudioParameterSequence"; }

int VAudioParameterSequence::setParameter(int id, float value) {
    switch (id) {
        case triggerId:
            // The check for an empty list also keeps step() from taking a remainder by 0.
            if (value == 1.0f && !values_.value.empty()) {
                step();
            }
            return id;
        case valuesId: return setParameterEx(id, printFixedSix(value), {});
        // Exactly 1 switches looping on; any other number, 2 included, switches it off.
        case loopId: loop_.value = value == 1.0f; return id;
        // Only the position goes back. The list and the current value stay, and nothing is sent
        // until the next trigger.
        case resetId: next_ = 0; return id;
        default: return -1;
    }
}

// Appends: a voice may give its values in several pieces. Items before a piece that is no number stay.
int VAudioParameterSequence::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != valuesId) {
        return -1;
    }
    for (const std::string_view piece : splitPieces(text, '|')) {
        values_.value.push_back(stringToFloat(piece));
    }
    return id;
}

void VAudioParameterSequence::step() {
    const std::uint64_t count = values_.value.size();
    std::uint64_t index = next_;
    // With three values next_ is 3 after the third step. Without looping the next trigger does
    // nothing and next_ stays 3, so a value appended later is the next one sent; with looping 3 %
    // 3 gives 0.
    if (index >= count) {
        if (!loop_.value) {
            return;
        }
        index %= count;
    }
    next_ = index + 1;
    value_.setValueClamped(values_.value[index]);
    markChanged();
}

}  // namespace kestrane::core::parameters
