/*
 * Draws random numbers at a steady rate, counted in processed frames. tick() adds up the frames
 * and marks a change when a period has passed, and update() draws a fresh number from the dealer
 * and pushes it. The rate shares one id range with the dealer's settings, which setParameter()
 * splits.
 */
#include "kestrane/parameters/FAudioParamAutoRandom.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>

namespace kestrane::core::parameters {

namespace {

constexpr int rateId = 4;

// The rate comes between the bounds and the rest of the dealer's settings. It is given in Hz and kept as a
// period in frames, so its Variable is its own.
constexpr std::array<Setting, 7> autoDealerSettings = RandomStepDealer::settingsWithIds({2, 3, 5, 6, 7, 8, 9});
constexpr Setting autoRateSettings[] = {freeNumberSetting(attributes::rate, rateId, 1.0f).appliedByNode()};
constexpr float lowestRate = 0.0001f;

}  // namespace

FAudioParamAutoRandom::FAudioParamAutoRandom(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      dealer_(autoDealerSettings),
      period_(std::string(attributes::rate), static_cast<std::int32_t>(sampleRate_)) {
    registerSettings(autoDealerSettings, dealer_.variables(), true);
    registerSettings(autoRateSettings, {nullptr});
    registerVariables({&period_});
    output_ = 1.0f;
}

std::string_view FAudioParamAutoRandom::getTypeName() const { return "FAudioParameterAutoRandom"; }

std::string_view FAudioParamAutoRandom::getVersion() const { return "1.0.1"; }

int FAudioParamAutoRandom::setParameter(int id, float value) {
    if (id < 2 || id > 9) {
        return -1;
    }
    if (id == rateId) {
        // At 48000 frames a second a rate of 2 gives a period of 24000 frames. The floor keeps a
        // rate of 0 from dividing by zero.
        period_.value = static_cast<std::int32_t>(sampleRate_ / std::max(value, lowestRate));
        elapsed_ = 0;
    } else {
        // The rate's id sits among the dealer's, so ids above it shift down one more: 3 becomes
        // input 1 and 5 becomes input 2.
        dealer_.set(static_cast<RandomStepDealer::Input>(id < rateId ? id - 2 : id - 3), value);
    }
    return id;
}

void FAudioParamAutoRandom::tick(std::uint32_t frames) {
    elapsed_ += frames;
    const auto period = static_cast<std::uint64_t>(std::max(period_.value, 0));
    if (elapsed_ > period) {
        // Taking off one period keeps the remainder: with a period of 1000 and ticks of 512, the
        // second tick leaves 24.
        elapsed_ -= period;
        markChanged();
    } else if (!ticked_) {
        // The first tick that passes no period draws as well, so a slow rate need not delay the
        // first number.
        ticked_ = true;
        markChanged();
    }
}

void FAudioParamAutoRandom::update() {
    output_ = dealer_.draw();
    propagate();
}

}  // namespace kestrane::core::parameters
