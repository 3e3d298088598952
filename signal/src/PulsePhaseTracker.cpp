#include "kestrane/signal/PulsePhaseTracker.hpp"

#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int candidates = 80;
constexpr int mostHarmonics = 10;
constexpr float highestAlignedHz = 5000.0f;
constexpr float strengthCheckHz = 1600.0f;

// A phase difference brought into [-π, π].
double aroundZero(double difference) {
    if (difference > pi)
        return difference - 2.0 * pi;
    if (difference < -pi)
        return difference + 2.0 * pi;
    return difference;
}

// Entry k of the history counted from its newest end (k = 1 newest); 0 beyond its start.
float fromNewest(std::span<const float> history, int k) {
    return k <= static_cast<int>(history.size()) ? history[history.size() - k] : 0.0f;
}

}  // namespace

template <class Traits>
PulsePhaseTracker::Alignment PulsePhaseTracker::align(float previousPhase, float hz, const BasicFrame<Traits>& frame,
                                                      int harmonics) {
    const float* frequencies = frame.frequencies();
    const float* levels = frame.levels();
    const float* phases = frame.phases();
    Alignment best{previousPhase, 100000.0};
    const bool anyUsable = std::any_of(frequencies, frequencies + harmonics, [](float f) { return f > 0.0f; });
    if (!anyUsable || phases == nullptr)
        return best;

    // Partial weights fall with the level step from the partial below, pair weights join a partial to the
    // previous usable one.
    std::array<double, mostHarmonics> weight{};
    for (int j = 0; j < harmonics; ++j)
        weight[j] = j <= 1 ? 1.0 : 1.0 / (1.0 + 0.2 * std::fabs(levels[j] - levels[j - 1]));
    std::array<double, mostHarmonics> pairWeight{};
    int previous = 0;
    for (int j = 1; j < harmonics; ++j) {
        if (!(frequencies[j] > 0.0f))
            continue;
        pairWeight[j] = weight[previous] * weight[j];
        previous = j;
    }

    const double fundamental = phases[0];
    double shift = 3.1415927410125732 - fundamental;
    if (fundamental < 0.0) {
        shift = -3.141592566167013 - fundamental;
    } else if (fundamental - pi > 3.1415927410125732) {
        shift = 9.42477804819216 - fundamental;
    }
    const float step = 0.0125f / hz;
    double time = static_cast<float>(shift / (2.0 * pi * hz)) - step;
    float candidate = 3.0630529f;
    const double omega = 2.0 * pi * hz;
    for (int k = 0; k < candidates; ++k) {
        time += step;
        candidate += 0.07853982f;
        float last = static_cast<float>(wrapPhase(omega * time + phases[0]));
        double spread = 0.0, total = 0.0;
        for (int j = 1; j < harmonics; ++j) {
            if (pairWeight[j] == 0.0)
                continue;
            const double aligned = wrapPhase(omega * time * (j + 1) + phases[j]);
            spread += pairWeight[j] * std::fabs(aroundZero(aligned - last));
            total += pairWeight[j];
            last = static_cast<float>(aligned);
        }
        if (total > 0.0 && spread / total < best.dispersion)
            best = {candidate, spread / total};
    }
    return best;
}

void PulsePhaseTracker::judgeStability(std::span<const float> pitchHistory, int voicedFrames) {
    if (stable_ || voicedFrames <= 10)
        return;
    for (int k = 2; k <= 11; ++k) {
        if (!(fromNewest(pitchHistory, k) > 0.0f))
            return;
    }
    double bestMean = DBL_MAX, bestLargest = DBL_MAX;
    for (int cut = 0; cut < 6; ++cut) {
        const double below = cut * pi / 3.0 - pi;
        std::array<float, 10> values{};
        float sum = 0.0f;
        for (int i = 0; i < 10; ++i) {
            values[i] = phases_[historyLength - 1 - i];
            if (values[i] < below)
                values[i] += 6.2831855f;
            sum += values[i];
        }
        double centre = sum * 0.1;
        if (centre >= pi)
            centre -= 2.0 * pi;
        double mean = 0.0, largest = 0.0;
        for (float value : values) {
            const double deviation = std::fabs(aroundZero(value - centre));
            mean += deviation / 10.0;
            largest = std::max(largest, deviation);
        }
        if (mean < bestMean) {
            bestMean = mean;
            bestLargest = largest;
        }
    }
    if (bestMean <= 0.2 && bestLargest < 0.35)
        stable_ = true;
}

template <class Traits>
float PulsePhaseTracker::track(float previousPhase, float hz, const BasicFrame<Traits>& frame,
                               std::span<const float> pitchHistory, int voicedFrames) {
    const int count = frame.partialCount();
    if (frame.frequencies() == nullptr || frame.levels() == nullptr || !(hz > 0.0f))
        return 0.0f;
    const int harmonics = static_cast<int>(std::min<double>(
        {std::trunc(static_cast<double>(highestAlignedHz / hz) + 0.5), count - 1.0, double(mostHarmonics)}));
    if (harmonics < 1)
        return 0.0f;

    const Alignment estimate = align(previousPhase, hz, frame, harmonics);
    float phase = estimate.phase;
    if (phase >= pi)
        phase = static_cast<float>(phase - 2.0 * pi);
    std::rotate(phases_.begin(), phases_.begin() + 1, phases_.end());
    phases_.back() = phase;
    judgeStability(pitchHistory, voicedFrames);

    // A fundamental that stands far above its first harmonics up to 1600 Hz gives no trustworthy alignment.
    double weight = 1.0;
    if ((frame.flags & frameBits::levels) != 0) {
        const float own = frame.levels()[0];
        float strongest = -FLT_MAX;
        for (int j = 1; j < std::min(count, mostHarmonics); ++j) {
            if (frame.frequencies()[j] > strengthCheckHz)
                break;
            if (frame.frequencies()[j] > 0.0f)
                strongest = std::max(strongest, frame.levels()[j]);
        }
        if (strongest < own - 40.0f)
            return static_cast<float>(wrapPhase(previousPhase));
        if (strongest < own - 20.0f)
            weight = 1.0 - 0.075 * std::min(own - 20.0f - strongest, 10.0f);
    }

    const double dispersion = estimate.dispersion;
    if (voicedFrames > 1 && fromNewest(pitchHistory, 2) > 0.0f && fromNewest(pitchHistory, 3) > 0.0f) {
        const double difference = aroundZero(static_cast<double>(phase) - previousPhase);
        weight *= 0.25;
        const double clarity = std::clamp((0.7 - dispersion) * 2.5, 0.0, 1.0);
        if (dispersion < 0.7)
            weight += std::clamp(1.0 - (0.7 - dispersion) * 2.5, 0.0, 1.0) * (1.0 - weight);
        double limit = 2.0;
        if (fromNewest(pitchHistory, 4) > 0.0f)
            limit = dispersion >= 0.7 ? 1.0 : 1.0 + clarity;
        return static_cast<float>(wrapPhase(previousPhase + weight * std::clamp(difference, -limit, limit)));
    }
    stable_ = false;
    return static_cast<float>(wrapPhase(phase));
}

template float PulsePhaseTracker::track(float, float, const BasicFrame<TransRTTraits>&, std::span<const float>, int);
template float PulsePhaseTracker::track(float, float, const BasicFrame<F0RTTraits>&, std::span<const float>, int);

}  // namespace kestrane::signal
