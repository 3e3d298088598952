/*
 * Picks one of a list of values at random, each with its own weight, whenever the trigger input
 * receives 1. The two lists arrive separately as text and wait in valuesText_ and weightsText_
 * until both are there; install() then checks them and replaces values_, weights_ and
 * distribution_ together. An index drawn from distribution_ is a position in values_, so the two
 * must stay the same length. A seed restarts generator_ without touching the lists.
 */
#include "kestrane/parameters/VAudioParameterRandomSequence.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/PrintFixed.hpp"
#include "kestrane/core/StringToFloat.hpp"
#include "kestrane/core/TextPieces.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"

#include <cctype>
#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr int randomTriggerId = 1;
constexpr int randomValuesId = 2;
constexpr int weightsId = 3;
constexpr int sequenceSeedId = 4;

// Every number acts as the type says: 1 picks a value, a number is appended to its list, a seed reseeds.
constexpr Setting randomSequenceSettings[] = {
    switchSetting(attributes::trigger, randomTriggerId, false).appliedByNode(),
    listSetting(attributes::values, randomValuesId).appliedByNode(),
    listSetting(attributes::weights, weightsId).appliedByNode(),
    wholeNumberSetting(attributes::seed, sequenceSeedId, -99999, 99999, 9999).appliedByNode(),
};

// The numbers of a '|'-separated list; a leading letter (a type mark) is dropped first.
std::vector<float> pipeNumbers(std::string_view text) {
    // The cast matters: isalpha is undefined for a negative char.
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    std::vector<float> numbers;
    for (const std::string_view piece : splitPieces(text, '|')) {
        numbers.push_back(stringToFloat(piece));
    }
    return numbers;
}

// An empty list passes. Otherwise one weight must be above 0: {0, 0} is refused, while {0, 2} is
// accepted and picks the second value every time. The negated comparison also refuses NaN.
bool usableWeights(const std::vector<float>& weights) {
    double sum = 0.0;
    for (float weight : weights) {
        if (!(weight >= 0.0f) || !std::isfinite(weight)) {
            return false;
        }
        sum += weight;
    }
    return weights.empty() || sum > 0.0;
}

}  // namespace

VAudioParameterRandomSequence::VAudioParameterRandomSequence(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      trigger_(randomSequenceSettings[0]),
      values_(randomSequenceSettings[1]),
      weights_(randomSequenceSettings[2]),
      seed_(randomSequenceSettings[3]),
      generator_(freshGenerator()) {
    registerSettings(randomSequenceSettings, {&trigger_, &values_, &weights_, &seed_});
}

std::string_view VAudioParameterRandomSequence::getTypeName() const { return "VAudioParameterRandomSequence"; }

std::string_view VAudioParameterRandomSequence::getVersion() const { return "1.1.1"; }

int VAudioParameterRandomSequence::setParameter(int id, float value) {
    switch (id) {
        case randomTriggerId:
            if (value == 1.0f) {
                const std::size_t k = distribution_(generator_);
                // With no values installed value_ stays as it was, yet the change is still marked.
                if (k < values_.value.size()) {
                    value_.setValueClamped(values_.value[k]);
                }
                markChanged();
            }
            return id;
        case randomValuesId:
        // A single number takes the same path as a list and replaces the waiting text.
        case weightsId: return setParameterEx(id, printFixedSix(value), {});
        case sequenceSeedId:
            seed_.setValueClamped(value);
            // Negative seeds wrap around: -1 becomes 4294967295, so it differs from a seed of 1.
            generator_.seed(static_cast<std::uint32_t>(truncateSaturating(value)));
            return id;
        default: return -1;
    }
}

int VAudioParameterRandomSequence::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id == randomValuesId) {
        valuesText_.assign(text);
        valuesReceived_ = true;
    } else if (id == weightsId) {
        weightsText_.assign(text);
        weightsReceived_ = true;
        // Weights that come first are only kept; the values that follow install both.
        // weightsReceived_ is not cleared afterwards, so a later list of values alone is paired
        // with the last weights text.
        if (!valuesReceived_) {
            return id;
        }
    } else {
        return -1;
    }
    if (weightsReceived_) {
        install();
    }
    return id;
}

void VAudioParameterRandomSequence::install() {
    // Lists of different length change nothing: values "1|2|3" with weights "1|1" keep the
    // previous lists in use. valuesReceived_ stays set, so sending matching weights is enough to
    // install them.
    if (splitPieces(valuesText_, '|').size() != splitPieces(weightsText_, '|').size()) {
        return;
    }
    std::vector<float> values = pipeNumbers(valuesText_);
    std::vector<float> weights = pipeNumbers(weightsText_);
    if (!usableWeights(weights)) {
        EngineLog::queueError("VAudioParameterRandomSequence::setParameterEx => " + getName() +
                              " refuses the weights [" + weightsText_ +
                              "]: each must be 0 or more and their sum above 0");
        // After a refusal new weights alone are not enough; the values must be sent again.
        valuesReceived_ = false;
        return;
    }
    values_.value = std::move(values);
    weights_.value = std::move(weights);
    // Values 10 and 20 with weights 1 and 3 give 20 in three draws out of four. The default
    // distribution gives only index 0.
    distribution_ = weights_.value.empty()
                        ? std::discrete_distribution<std::size_t>()
                        : std::discrete_distribution<std::size_t>(weights_.value.begin(), weights_.value.end());
    valuesReceived_ = false;
}

}  // namespace kestrane::core::parameters
