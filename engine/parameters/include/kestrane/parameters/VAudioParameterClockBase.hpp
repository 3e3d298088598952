#pragma once

#include "kestrane/graph/FAudioParam.hpp"

#include <array>

namespace kestrane::core::parameters {

// Sends 1 to its targets at intervals measured in seconds of processed audio; the concrete clocks choose
// each period. A new clock beats at its first tick unless a period setting came before. Inputs: period-
// change mode (id 2: 0 after the next beat, 1 restart the count, 2 keep counting toward the new period),
// fire now (id 3), stop (id 4) and start (id 5), each acting on the value 1.
class VAudioParameterClockBase : public FAudioParam {
public:
    explicit VAudioParameterClockBase(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override = 0;
    int setParameter(int id, float value) override;
    bool isRandom() const override { return true; }
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;

protected:
    // The next period in seconds.
    virtual float nextPeriod() = 0;
    // Applies the period settings given so far and sets the period.
    virtual void applyPeriodSettings() = 0;

    // A period setting changed after its first setting: applied by the period-change mode.
    void applySettingChange();

    float period_ = 0.0f;

private:
    VariableInteger changeMode_;
    VariableBoolean fireNow_;
    VariableBoolean stop_;
    VariableBoolean start_;
    float secondsPerFrame_;
    float elapsed_ = 0.0f;
    bool pending_ = false;
    bool stopped_ = false;
};

// The settings the random clocks share: period bounds, within plus or minus boundLimit seconds, and seed.
namespace randomclockids {
inline constexpr int minimum = 6;
inline constexpr int maximum = 7;
inline constexpr int seed = 8;
inline constexpr float boundLimit = 200.0f;
}  // namespace randomclockids

// Each number a random clock's bound or seed takes draws or reseeds its periods, so the clock applies them.
inline constexpr std::array<Setting, 3> randomClockSettings = {
    numberSetting(attributes::minimum, randomclockids::minimum, -randomclockids::boundLimit,
                  randomclockids::boundLimit, 1.0f)
        .appliedByNode(),
    numberSetting(attributes::maximum, randomclockids::maximum, -randomclockids::boundLimit,
                  randomclockids::boundLimit, 5.0f)
        .appliedByNode(),
    wholeNumberSetting(attributes::seed, randomclockids::seed, -99999, 99999, 9999).appliedByNode(),
};

}  // namespace kestrane::core::parameters
