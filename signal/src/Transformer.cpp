/*
 * Stores and reads a transformer's numbered parameters. Indices below envelopeCount are envelopes
 * over time; the others are scalars looked up in the parameter tables. A write maps the time to an
 * envelope position and adds a point, or passes the value through its scalar's rule before storing
 * it. A read takes the same split, so both directions have to agree on how time is mapped.
 * Construction loads the table defaults, and the traits decide whether the extended tables take
 * part.
 */
#include "kestrane/signal/Transformer.hpp"

#include "ParameterTables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrane::signal {

namespace {

using parameters::ScalarDefaults;
using parameters::ScalarRule;

// Clamps with NaN taken as the lower bound, so no rule ever stores or truncates a NaN.
double clampValue(double value, double low, double high) {
    // std::clamp would hand a NaN straight back, since both of its comparisons come out false.
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

// Truncation toward zero that saturates at the int32 range instead of overflowing.
double truncatedInt32(double value) {
    if (std::isnan(value))
        return 0.0;
    // Both int32 limits are exact as doubles, so the result fits the int32 cast that getParameter
    // makes later.
    return std::trunc(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                                 double(std::numeric_limits<std::int32_t>::max())));
}

double applyRule(const ScalarDefaults& scalar, double value, float sampleRate) {
    switch (scalar.rule) {
        case ScalarRule::frameRate: {
            const double rate = static_cast<float>(clampValue(value, scalar.minimum, scalar.maximum));
            // With no sample rate set yet there is no hop to round to, so the clamped rate is kept
            // as it is.
            if (sampleRate <= 0.0f)
                return rate;
            // Moves the rate to one whose hop is a whole number of samples. At 44100 Hz a request
            // for 80 means 551.25 samples, which becomes 551, so about 80.04 is stored.
            return static_cast<float>(sampleRate / std::trunc(sampleRate / rate + 0.5));
        }
        case ScalarRule::clampedFloat: return static_cast<float>(clampValue(value, scalar.minimum, scalar.maximum));
        case ScalarRule::clampedInteger: return std::trunc(clampValue(value, scalar.minimum, scalar.maximum));
        case ScalarRule::unsignedInteger: return truncatedInt32(value);
        // Negative values become 0 here; a NaN passes through std::max and is turned into 0 by
        // truncatedInt32.
        case ScalarRule::nonNegativeInteger: return truncatedInt32(std::max(value, 0.0));
        case ScalarRule::boolean: return value > 0.0 ? 1.0 : 0.0;
        case ScalarRule::byteWithCeiling:
            // With a maximum of 10, the value 10.9 truncates to 10, 11 and above take this early
            // return, and -3 or NaN end at 0.
            if (value >= scalar.maximum + 1.0)
                return scalar.maximum;
            return std::trunc(std::max(clampValue(value, 0.0, scalar.maximum + 1.0), 0.0));
    }
    return value;
}

template <class Traits>
const ScalarDefaults* findScalar(unsigned index) {
    // The common table is searched first, so its rule wins if an index is in both tables. A null
    // result means the index is unknown to this variant.
    for (const auto& scalar : parameters::commonScalars()) {
        if (unsigned(scalar.index) == index)
            return &scalar;
    }
    if constexpr (Traits::extendedParameterSet) {
        for (const auto& scalar : parameters::pitchRuntimeScalars()) {
            if (unsigned(scalar.index) == index)
                return &scalar;
        }
    }
    return nullptr;
}

template <class Traits>
void configureEnvelopes(std::span<const parameters::EnvelopeDefaults> table, BasicTransformer<Traits>& transformer) {
    for (const auto& defaults : table) {
        BasicEnvelope<Traits>& envelope = transformer.envelope(defaults.index);
        envelope.configure(defaults.form, defaults.valueKind, defaults.interpolation, defaults.minimum,
                           defaults.maximum, defaults.defaultValue, 1, false, false);
        for (const auto& [x, y] : defaults.initialPoints)
            envelope.addPoint(x, y);
        if (defaults.untouchedAfterPoints)
            envelope.markUntouched();
    }
}

}  // namespace

template <class Traits>
BasicTransformer<Traits>::BasicTransformer() {
    setDefaults();
}

template <class Traits>
BasicTransformer<Traits>::~BasicTransformer() {
    for (auto& envelope : envelopes_)
        envelope.clear(true);
}

template <class Traits>
int BasicTransformer<Traits>::setDefaults() {
    configureEnvelopes(parameters::commonEnvelopes(), *this);
    if constexpr (Traits::extendedParameterSet)
        configureEnvelopes(parameters::pitchRuntimeEnvelopes(), *this);
    // Slots without a table entry stay at 0. Defaults are then stored directly, bypassing
    // applyRule, so a frame-rate default is not rounded to a whole hop.
    scalars_.fill(0.0);
    for (const auto& scalar : parameters::commonScalars())
        scalars_[scalar.index] = scalar.defaultValue;
    if constexpr (Traits::extendedParameterSet) {
        for (const auto& scalar : parameters::pitchRuntimeScalars())
            scalars_[scalar.index] = scalar.defaultValue;
    }
    return 0;
}

template <class Traits>
double BasicTransformer<Traits>::envelopePosition(unsigned index, float time, bool setting) const {
    // These envelopes take the caller's number unscaled in every time mode, so this test has to
    // come before the mode checks.
    if (envelopes_[index].form() == envelope::valueTable || index == 11 || index == 29 || index == 35)
        return time;
    if (timeMode_ == timeMode::staticPosition)
        return 0.0;
    if (timeMode_ == timeMode::timed && duration_ > 0.0) {
        // The "everywhere" marker must survive a write undivided, or it would turn into an
        // ordinary position. Other times become fractions of the duration: 1 s of 4 s gives 0.25.
        if (setting && double(time) == envelope::everywhere)
            return time;
        return time / duration_;
    }
    return time;
}

template <class Traits>
int BasicTransformer<Traits>::setParameter(unsigned index, float value, float time) {
    if (index < envelopeCount)
        return envelopes_[index].addPoint(envelopePosition(index, time, true), value);
    const ScalarDefaults* scalar = findScalar<Traits>(index);
    // An unknown index returns 1 and stores nothing; for a known one the table supplies the return
    // code. The time argument has no effect on scalars.
    if (scalar == nullptr)
        return 1;
    scalars_[index] = applyRule(*scalar, value, sampleRate_);
    return scalar->setResult;
}

template <class Traits>
float BasicTransformer<Traits>::getParameter(unsigned index, float time) const {
    if (index < envelopeCount)
        return envelopes_[index].evaluate(envelopePosition(index, time, false));
    const ScalarDefaults* scalar = findScalar<Traits>(index);
    if (scalar == nullptr)
        return 1.0f;
    // Undoes the signed storage: a stored -1 is read back as the unsigned value 4294967295,
    // rounded to float.
    if (scalar->rule == ScalarRule::unsignedInteger) {
        return static_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(scalars_[index])));
    }
    return static_cast<float>(scalars_[index]);
}

// The member templates are defined in this source file, so other files can link only against the
// variants instantiated here.
template class BasicTransformer<TransRTTraits>;
template class BasicTransformer<F0RTTraits>;

}  // namespace kestrane::signal
