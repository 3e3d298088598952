#include "kestrane/parameters/FAudioParamOscilator.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>
#include <numbers>

namespace kestrane::core::parameters {

namespace {

constexpr int frequencyId = 2;
constexpr int amplitudeId = 3;
constexpr int counterId = 4;
// Marks the frequency Variables of the oscillators.
constexpr std::int32_t frequencyFlag = 1;

constexpr NamedId oscilatorIds[] = {
    {attributes::name, baseids::name},    {attributes::value, baseids::value}, {attributes::frequency, frequencyId},
    {attributes::amplitude, amplitudeId}, {attributes::counter, counterId},
};

}  // namespace

FAudioParamOscilator::FAudioParamOscilator(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      frequency_(std::string(attributes::frequency), 1.0f, 0.0f, 22000.0f, {}, frequencyFlag),
      amplitude_(std::string(attributes::amplitude), 1.0f),
      counter_(std::string(attributes::counter), 0.0f),
      step_(stepFor(frequency_.value)) {
    registerVariables({&frequency_, &amplitude_, &counter_});
}

std::string_view FAudioParamOscilator::getTypeName() const { return "FAudioParameterOscilator"; }

float FAudioParamOscilator::stepFor(float frequency) const {
    return static_cast<float>(static_cast<double>(frequency) * 2.0 * std::numbers::pi / sampleRate_);
}

int FAudioParamOscilator::setParameter(int id, float value) {
    switch (id) {
        case baseids::value: value_.setValueClamped(value); break;
        case frequencyId: {
            const float step = stepFor(frequency_.setValueClamped(value));
            // At frequency 0 there is no angle to keep: the counter stays, and the wave stands at 0.
            if (step != 0.0f) {
                counter_.value = step_ * counter_.value / step;
            }
            step_ = step;
            break;
        }
        case amplitudeId: amplitude_.setValueClamped(value); break;
        case counterId:
            counter_.value = static_cast<float>(static_cast<double>(value * 2.0f) * std::numbers::pi);
            break;
        default: return -1;
    }
    markChanged();
    return id;
}

int FAudioParamOscilator::getParameterId(std::string_view name) const { return findId(oscilatorIds, name); }

void FAudioParamOscilator::tick(std::uint32_t frames) {
    counter_.value += static_cast<float>(frames);
    markChanged();
}

void FAudioParamOscilator::update() {
    output_ = std::sin(step_ * counter_.value) * amplitude_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
