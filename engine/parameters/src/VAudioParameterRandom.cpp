/*
 * Draws random parameter values in two ways: whole numbers that avoid recent repeats, and numbers
 * from a normal distribution. In both types the base class sees an id first, and only an answer of
 * -1 lets the type try its own ids. Whole numbers pass through generate(), which checks each draw
 * against ring_ before storing it. The normal type rebuilds distribution_ when its mean or
 * deviation changes, and updateRandomGeneratorRange() turns the staged bounds into lower_ and
 * upper_.
 */
#include "kestrane/parameters/VAudioParameterRandom.hpp"

#include "kestrane/core/EngineLog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr std::int32_t longestHistory = 9999;
constexpr float narrowestNormalSpan = 0.1f;

// The history is cut to the span of the bounds, and the distribution refuses a deviation of 0 or below, so
// the types apply these themselves.
constexpr Setting historySettings[] = {
    wholeNumberSetting(attributes::history, VAudioParameterRandomInteger::historyId, 0, longestHistory, 0)
        .appliedByNode(),
};
constexpr Setting normalDrawSettings[] = {
    numberSetting(attributes::mean, VAudioParameterRandomNormal::meanId, -100.0f, 100.0f, 1.0f).appliedByNode(),
    numberSetting(attributes::deviation, VAudioParameterRandomNormal::deviationId, 0.01f, 100.0f, 5.0f).appliedByNode(),
};

// The shortest text that reads back as the number.
std::string shortest(float number) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    // to_chars writes no terminating zero, so the text is cut at the end pointer it returns.
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

}  // namespace

VAudioParameterRandomInteger::VAudioParameterRandomInteger(const nodes::NodeConstructorContext&)
    : historyLength_(historySettings[0]) {
    registerSettings(historySettings, {&historyLength_});
    // The ring gets its full capacity here, so later resizes, to 9999 at most, need no
    // reallocation.
    ring_.reserve(longestHistory);
    ring_.resize(longestHistory);
}

int VAudioParameterRandomInteger::setParameter(int id, float value) {
    const int handled = VAudioParameterRandom::setParameter(id, value);
    if (handled != -1 || id != historyId) {
        return handled;
    }
    setHistoryLength(truncateSaturating(value));
    return id;
}

void VAudioParameterRandomInteger::setHistoryLength(std::int32_t length) {
    historyLength_.value = std::clamp(length, 0, longestHistory);
    // A length of 0 only switches the history off. The ring keeps at least one slot, which the
    // modulo in isRecent() and record() relies on.
    if (length <= 0) {
        return;
    }
    head_ = 0;
    count_ = 0;
    ring_.resize(static_cast<std::size_t>(historyLength_.value));
}

bool VAudioParameterRandomInteger::isRecent(std::int32_t number) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(head_ + i) % ring_.size()] == number) {
            return true;
        }
    }
    return false;
}

void VAudioParameterRandomInteger::record(std::int32_t number) {
    if (count_ < ring_.size()) {
        ++count_;
    } else {
        // In a full ring the oldest number gives up its slot: with 3 slots and head_ going from 0
        // to 1, the write lands in (1 + 3 - 1) % 3 = 0. head_ is not wrapped itself, only the
        // index is.
        ++head_;
    }
    ring_[(head_ + count_ - 1) % ring_.size()] = number;
}

void VAudioParameterRandomInteger::generate() {
    const std::int32_t lowest = minimum_.value;
    const std::int32_t highest = maximum_.value;
    if (historyLength_.value <= 0 || lowest >= highest) {
        store(draw());
        return;
    }
    // Bounds of 1 and 4 cut a history of 10 to 3. They hold four whole numbers, so at most three
    // are barred and one stays free for the redraw loop. The cut empties the history and stays in
    // force if the bounds widen later.
    if (highest - lowest < historyLength_.value) {
        setHistoryLength(highest - lowest);
    }
    std::int32_t number = draw();
    while (count_ > 0 && isRecent(number)) {
        number = draw();
    }
    record(number);
    store(number);
}

VAudioParameterRandomNormal::VAudioParameterRandomNormal(const nodes::NodeConstructorContext&)
    : mean_(normalDrawSettings[0]), deviation_(normalDrawSettings[1]) {
    registerSettings(normalDrawSettings, {&mean_, &deviation_});
    distribution_ = std::normal_distribution<float>(mean_.value, deviation_.value);
}

int VAudioParameterRandomNormal::setParameter(int id, float value) {
    const int handled = VAudioParameterRandom::setParameter(id, value);
    if (handled != -1 || (id != meanId && id != deviationId)) {
        return handled;
    }
    (id == meanId ? mean_ : deviation_).setValueClamped(value);
    float mean = distribution_.mean();
    float deviation = distribution_.stddev();
    // The negated comparison also catches NaN, which a test for value <= 0 would let through.
    if (id == deviationId && !(value > 0.0f)) {
        // A normal distribution needs a positive deviation; the draws would otherwise be undefined.
        EngineLog::queueError("VAudioParameterRandomNormal::setParameter => the deviation must be above 0; " +
                              getName() + " keeps " + shortest(deviation));
        return id;
    }
    (id == meanId ? mean : deviation) = value;
    // Sending the same number again leaves the running draws alone. A real change starts a fresh
    // distribution and, once seeded, a fresh generator, so equal settings repeat the same draws.
    if (mean != distribution_.mean() || deviation != distribution_.stddev()) {
        distribution_ = std::normal_distribution<float>(mean, deviation);
        if (seeded_) {
            generator_.seed(static_cast<std::uint32_t>(seed_.value));
        }
    }
    return id;
}

void VAudioParameterRandomNormal::updateRandomGeneratorRange() {
    if (minimum_.value != stagedMinimum_ || maximum_.value != stagedMaximum_) {
        minimum_.setValueClamped(stagedMinimum_);
        maximum_.setValueClamped(stagedMaximum_);
    }
    // Only the minimum gives way: bounds of 2 and 2.05 become 1.95 and 2.05, and an inverted pair
    // of 5 and 3 becomes 2.9 and 3.
    if (maximum_.value < minimum_.value + narrowestNormalSpan) {
        minimum_.setValueClamped(maximum_.value - narrowestNormalSpan);
        EngineLog::queueError(
            "VAudioParameterRandomNormal::updateRandomGeneratorRange => Due the way normal distributions are truncated "
            "to fit limits, it's not safe to set min and max values that are apart by less than " +
            shortest(narrowestNormalSpan) + ". " + getName() + " parametermin value has been set to " +
            shortest(minimum_.value));
    }
    lower_ = minimum_.value;
    upper_ = maximum_.value;
}

}  // namespace kestrane::core::parameters
