#include "kestrane/signal/SineSynthesis.hpp"

#include "SineLobes.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

constexpr double decibelToNeper = 0.1151292546497;  // ln 10 / 20
constexpr double fullTurn = 2.0 * std::numbers::pi;
// Lobe values of one partial: 13 bins per unit of lobe scale for the computed lobe, 8 for the table.
constexpr int lobeCapacity = 13 * static_cast<int>(BasicSineSynthesis<TransRTTraits>::maxLobeScale) + 1;

// Adds (re, im) of bin j to a packed spectrum of 2b floats; bins outside 0 .. b fold back conjugated.
void addToBin(float* spectrum, int b, int j, float re, float im) {
    if (j > 0 && j < b) {
        spectrum[2 * j] += re;
        spectrum[2 * j + 1] += im;
    } else if (j == 0) {
        spectrum[0] += 2.0f * re;
    } else if (j == b) {
        spectrum[1] += 2.0f * re;
    } else {
        const int mirrored = j > b ? 2 * b - j : -j;
        if (mirrored <= 0 || mirrored >= b)
            return;
        spectrum[2 * mirrored] += re;
        spectrum[2 * mirrored + 1] -= im;
    }
}

}  // namespace

template <class Traits>
BasicSineSynthesis<Traits>::BasicSineSynthesis(int partials, std::uint32_t seed) : random_(seed) {
    for (auto* values : {&levels_, &frequencies_, &phases_})
        values->reserve(std::max(partials, 0));
    sineLobes::blackmanHarrisTable();
}

template <class Traits>
int BasicSineSynthesis<Traits>::render(Frame& frame, float* spectrum, int sampleRate, int bins, int hop,
                                       float phaseSetting, float lobeScale) {
    const bool computedLobe = lobe == Lobe::computedType10;
    const float scale = std::clamp(lobeScale, 1.0f, maxLobeScale);
    const int scaleSteps = static_cast<int>(scale + 1e-8f);
    const int lobeLength = (computedLobe ? 13 : 8) * scaleSteps;
    std::array<float, lobeCapacity> re{}, im{};

    int n = frame.partialCount();
    const std::uint64_t levelsAndFrequencies = frameBits::levels | frameBits::frequencies;
    if ((frame.flags & levelsAndFrequencies) != levelsAndFrequencies) {
        frame.clear(frameBits::partials, true);
        n = 0;
    }
    const bool framePhases = (frame.flags & frameBits::phases) != 0 && frame.phases() != nullptr;
    // A longer frame keeps the phases of the partials that continue.
    if (static_cast<int>(phases_.size()) < n)
        phases_.resize(n, 0.0f);

    const auto& table = sineLobes::blackmanHarrisTable();
    const int nyquist = sampleRate / 2;
    float carried = 0.0f;
    for (int i = 0; i < n; ++i) {
        const bool starts = i >= previousCount_ || levels_[i] == emptyLevel;
        const float level = frame.levels()[i];
        const float hz = frame.frequencies()[i];
        if (level == emptyLevel || hz >= static_cast<float>(nyquist) || hz < 0.0f) {
            phases_[i] = carried;
            continue;
        }
        const float amplitude =
            level == -FLT_MAX ? 0.0f : static_cast<float>(std::exp(level * decibelToNeper) * 32768.0);
        const double position = 2.0 * bins * static_cast<double>(hz) / sampleRate;
        const int centreBin = static_cast<int>(position);
        const double fraction = position - centreBin;
        const int firstBin = computedLobe ? centreBin - lobeLength / 2 : centreBin - 3;

        if (framePhases) {
            carried = frame.phases()[i];
        } else if (starts) {
            carried = static_cast<float>((static_cast<double>(random_() % 32768) - 16383.5) * 0.0003835069006732131);
        } else {
            const double advance = std::numbers::pi * (hz + frequencies_[i]) * hop / sampleRate;
            const auto angle = static_cast<float>(phases_[i] + (phaseSetting <= 0.0f ? 2.0 * advance : advance));
            carried = static_cast<float>(angle - fullTurn * std::trunc(angle / fullTurn));
        }
        const float sine = std::sin(carried), cosine = std::cos(carried);

        std::fill_n(re.begin(), lobeLength + 1, 0.0f);
        std::fill_n(im.begin(), lobeLength + 1, 0.0f);
        auto put = [&](int index, double lobe) {
            const auto value = static_cast<float>(amplitude * lobe);
            re[index] = value * cosine;
            im[index] = value * sine;
        };
        if (computedLobe) {
            const int half = lobeLength / 2;
            put(half, sineLobes::computed(fraction, scale));
            for (int e = 1; e <= half; ++e) {
                put(half - e, sineLobes::computed(e + fraction, scale));
                put(half + e, sineLobes::computed(e - fraction, scale));
            }
        } else {
            const int q = static_cast<int>(512.0 - 512.0 * fraction + 0.5);
            for (int j = 0; j < 7; ++j)
                put(j, table[512 * j + q]);
            if (q < 512)
                put(7, table[3584 + q]);
        }
        for (int t = 0; t <= lobeLength; ++t)
            addToBin(spectrum, bins, firstBin + t, re[t], im[t]);
        phases_[i] = carried;
    }

    levels_.resize(std::max(n, previousCount_));
    frequencies_.resize(levels_.size());
    if (n > 0) {
        std::copy_n(frame.levels(), n, levels_.begin());
        std::copy_n(frame.frequencies(), n, frequencies_.begin());
    }
    previousCount_ = n;
    previousPitch_ = frame.pitch;
    return 0;
}

template class BasicSineSynthesis<TransRTTraits>;
template class BasicSineSynthesis<F0RTTraits>;

}  // namespace kestrane::signal
