/*
 * Produces a sine wave that moves on once per tick, not once per frame. tick() advances a frame
 * counter and marks a change; update() multiplies the counter by the step, in radians per frame,
 * and scales the sine of that angle by the amplitude.
 */
#include "kestrane/parameters/FAudioParamOscilator.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>
#include <numbers>

namespace kestrane::core::parameters {

namespace {

constexpr int frequencyId = 2;
constexpr int amplitudeId = 3;
constexpr int counterId = 4;

// A frequency change keeps the angle and the counter is given in turns, so both are applied here.
constexpr Setting oscilatorSettings[] = {
    numberSetting(attributes::frequency, frequencyId, 0.0f, 22000.0f, 1.0f)
        .appliedByNode()
        .withFlags(settingflags::frequency),
    freeNumberSetting(attributes::amplitude, amplitudeId, 1.0f),
    freeNumberSetting(attributes::counter, counterId, 0.0f).appliedByNode(),
};

}  // namespace

// step_ is computed from frequency_, so frequency_ has to be declared before it in the class.
FAudioParamOscilator::FAudioParamOscilator(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue),
      frequency_(oscilatorSettings[0]),
      amplitude_(oscilatorSettings[1]),
      counter_(oscilatorSettings[2]),
      step_(stepFor(frequency_.value)) {
    registerSettings(oscilatorSettings, {&frequency_, &amplitude_, &counter_});
}

std::string_view FAudioParamOscilator::getTypeName() const { return "FAudioParameterOscilator"; }

float FAudioParamOscilator::stepFor(float frequency) const {
    // At 48000 frames a second, 1000 Hz gives about 0.131 radians, so one wave takes 48 frames.
    return static_cast<float>(static_cast<double>(frequency) * 2.0 * std::numbers::pi / sampleRate_);
}

int FAudioParamOscilator::setParameter(int id, float value) {
    switch (id) {
        case frequencyId: {
            const float step = stepFor(frequency_.setValueClamped(value));
            // At frequency 0 there is no angle to keep: the counter stays, and the wave stands at 0.
            if (step != 0.0f) {
                // Keeps step times counter equal across the change, so the wave does not jump:
                // step 0.1 at counter 100 becomes step 0.2 at counter 50, both 10 radians. step_
                // must still hold the old step here. Coming back from frequency 0 that old step is
                // 0, so the angle starts again at 0.
                counter_.value = step_ * counter_.value / step;
            }
            step_ = step;
            break;
        }
        case counterId:
            counter_.value = static_cast<float>(static_cast<double>(value * 2.0f) * std::numbers::pi);
            break;
        default: return FAudioParam::setParameter(id, value);
    }
    markChanged();
    return id;
}

void FAudioParamOscilator::tick(std::uint32_t frames) {
    counter_.value += static_cast<float>(frames);
    markChanged();
}

void FAudioParamOscilator::update() {
    output_ = std::sin(step_ * counter_.value) * amplitude_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
