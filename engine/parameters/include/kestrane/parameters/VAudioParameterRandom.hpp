#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/RandomSeeding.hpp"
#include "kestrane/parameters/TruncatedNormal.hpp"

#include <random>
#include <type_traits>

namespace kestrane::core::parameters {

// A bound of the random draws, a whole number or not as the draws are.
template <class T>
constexpr Setting randomBoundSetting(std::string_view name, int id, T defaultValue) {
    if constexpr (std::is_integral_v<T>) {
        return wholeNumberSetting(name, id, -1000, 1000, defaultValue);
    } else {
        return numberSetting(name, id, -1000.0f, 1000.0f, defaultValue);
    }
}

// Holds a random number as its value and draws a new one when triggered (id 2 set to 1) or when a bound
// (ids 3, 4) is set; once seeded (id 6) every set draws. Bounds beyond the settings' range of -1000 to
// 1000 still reach the draws. Built without the construction context, like the plain parameters the
// loader makes.
template <class T, class VariableT, class Distribution>
class VAudioParameterRandom : public FAudioParam {
public:
    static constexpr int triggerId = 2;
    static constexpr int minimumId = 3;
    static constexpr int maximumId = 4;
    static constexpr int seedId = 6;

    VAudioParameterRandom()
        : FAudioParam(nodes::NodeConstructorContext{}, BaseSettings::nameOnly),
          trigger_(randomSettings[0]),
          minimum_(randomSettings[1]),
          maximum_(randomSettings[2]),
          seed_(randomSettings[3]),
          generator_(freshGenerator()),
          distribution_(lower_, upper_) {
        registerSettings(randomSettings, {&trigger_, &minimum_, &maximum_, &seed_});
    }

    std::string_view getTypeName() const override { return "VAudioParameterRandom"; }
    std::string_view getVersion() const override { return "2.0.1"; }
    bool isRandom() const override { return true; }

    int setParameter(int id, float value) override {
        if (isNodeSwitchId(id)) {
            return id;
        }
        if (id == minimumId || id == maximumId) {
            (id == minimumId ? stagedMinimum_ : stagedMaximum_) = value;
            updateRandomGeneratorRange();
            generate();
            markChanged();
            return id;
        }
        if (id == triggerId && value == 1.0f) {
            generate();
            markChanged();
        } else if (id == seedId) {
            reseedFrom(seed_, value, generator_);
            seeded_ = true;
        }
        if (seeded_) {
            generate();
            markChanged();
        }
        return id == triggerId || id == seedId ? id : -1;
    }

    // Draws a number into the value.
    virtual void generate() { store(draw()); }

    // Brings the settings, bounds and distribution in line with the staged bounds.
    virtual void updateRandomGeneratorRange() {
        if (stagedMinimum_ > stagedMaximum_) {
            stagedMinimum_ = stagedMaximum_;
        }
        if (stagedMinimum_ == static_cast<float>(minimum_.value) &&
            stagedMaximum_ == static_cast<float>(maximum_.value)) {
            return;
        }
        const T lower = asBound(stagedMinimum_);
        const T upper = asBound(stagedMaximum_);
        if (lower != lower_ || upper != upper_) {
            lower_ = lower;
            upper_ = upper;
            distribution_ = Distribution(lower_, upper_);
        }
        if (seeded_) {
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
        minimum_.setValueClamped(stagedMinimum_);
        maximum_.setValueClamped(stagedMaximum_);
    }

protected:
    // Each of them may draw, and the bounds are staged first, so the type applies them all. The trigger
    // stores nothing.
    static constexpr Setting randomSettings[] = {
        switchSetting(attributes::trigger, triggerId, false, SettingRule::byNode),
        randomBoundSetting<T>(attributes::minimum, minimumId, T(0)).appliedByNode(),
        randomBoundSetting<T>(attributes::maximum, maximumId, T(1)).appliedByNode(),
        wholeNumberSetting(attributes::seed, seedId, -99999, 99999, 9999).appliedByNode(),
    };

    static T asBound(float staged) {
        if constexpr (std::is_integral_v<T>) {
            return truncateSaturating(staged);
        } else {
            return staged;
        }
    }

    T draw() {
        if constexpr (std::is_same_v<Distribution, std::normal_distribution<float>>) {
            return drawTruncatedNormal(distribution_, generator_, lower_, upper_);
        } else {
            return distribution_(generator_);
        }
    }

    void store(T number) { value_.setValueClamped(static_cast<float>(number)); }

    VariableBoolean trigger_;
    VariableT minimum_;
    VariableT maximum_;
    VariableInteger seed_;
    float stagedMinimum_ = 0.0f;
    float stagedMaximum_ = 1.0f;
    T lower_ = T(0);
    T upper_ = T(1);
    std::mt19937 generator_;
    Distribution distribution_;
    bool seeded_ = false;
};

// Whole numbers between the bounds, both included, never repeating one of the last `history` (id 5,
// 0 to 9999) draws; the history is cut to the span of the bounds.
class VAudioParameterRandomInteger
    : public VAudioParameterRandom<std::int32_t, VariableInteger, std::uniform_int_distribution<std::int32_t>> {
public:
    static constexpr int historyId = 5;

    explicit VAudioParameterRandomInteger(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override { return "VAudioParameterRandomInteger"; }
    std::string_view getVersion() const override { return "1.0.0"; }
    int setParameter(int id, float value) override;
    void generate() override;

    void setHistoryLength(std::int32_t length);

private:
    bool isRecent(std::int32_t number) const;
    void record(std::int32_t number);

    VariableInteger historyLength_;
    std::vector<std::int32_t> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Floats between the bounds, the upper one excluded.
class VAudioParameterRandomUniform
    : public VAudioParameterRandom<float, VariableFloat, std::uniform_real_distribution<float>> {
public:
    explicit VAudioParameterRandomUniform(const nodes::NodeConstructorContext&) {}

    std::string_view getTypeName() const override { return "VAudioParameterRandomUniform"; }
    std::string_view getVersion() const override { return "1.0.0"; }
};

// Floats from a normal distribution (mean id 7, deviation id 8) within the bounds. Bounds closer than 0.1
// are widened downward (logged). A deviation of 0 or below, or not a number, is refused (logged).
class VAudioParameterRandomNormal
    : public VAudioParameterRandom<float, VariableFloat, std::normal_distribution<float>> {
public:
    static constexpr int meanId = 7;
    static constexpr int deviationId = 8;

    explicit VAudioParameterRandomNormal(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override { return "VAudioParameterRandomNormal"; }
    std::string_view getVersion() const override { return "1.0.0"; }
    int setParameter(int id, float value) override;
    void updateRandomGeneratorRange() override;

private:
    VariableFloat mean_;
    VariableFloat deviation_;
};

}  // namespace kestrane::core::parameters
