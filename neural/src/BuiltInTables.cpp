/*
 * Computes constant tables: a windowed 16-sample synthesis basis, the overlap-added squared window
 * for two frame counts, and the weights and bias of a dense layer. Each accessor fills a
 * function-local static on its first call, which C++ makes thread-safe, and then returns a
 * reference to that same table. The dense values are drawn from fixed seeds, after which chosen
 * entries are overwritten.
 */
#include "kestrane/neural/BuiltInTables.hpp"

#include <cmath>
#include <numbers>
#include <random>

namespace kestrane::ai::layers {
namespace {

constexpr int filterLength = 16;
constexpr int hop = 4;
// 16 / 2 + 1 = 9 bins, from 0 to the half-rate bin 8.
constexpr int bins = filterLength / 2 + 1;

// Periodic form: dividing by 16 and not 15 gives 0 at n = 0 and the peak of 1 at n = 8.
double hann(int n) { return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / filterLength); }

// Each factor is rounded to single precision on its own, then multiplied there; a trigonometric factor
// that should be zero (|x| < 1e-16 from rounding of π) is exactly zero.
float basisValue(double trigonometric, int n) {
    // For k = 1 and n = 8 the sine term is about −4e-18 and not 0, which this test removes.
    const float factor = std::fabs(trigonometric) < 1e-16 ? 0.0f : static_cast<float>(trigonometric);
    return factor * static_cast<float>(hann(n));
}

std::vector<std::vector<std::vector<float>>> makeBasis() {
    // Entries 0 to 8 hold the real rows and 9 to 17 the imaginary ones, each inside a middle
    // dimension of length 1.
    std::vector<std::vector<std::vector<float>>> basis(2 * bins, std::vector<std::vector<float>>(1));
    for (int k = 0; k < bins; ++k) {
        // Bins 1 to 7 also stand for their mirrored conjugates in the 16-point spectrum, so they
        // count twice; bins 0 and 8 have no mirror.
        const double weight = k == 0 || k == bins - 1 ? 1.0 : 2.0;
        auto& real = basis[k][0];
        auto& imaginary = basis[bins + k][0];
        real.resize(filterLength);
        imaginary.resize(filterLength);
        for (int n = 0; n < filterLength; ++n) {
            const double angle = 2.0 * std::numbers::pi * k * n / filterLength;
            real[n] = basisValue(weight * std::cos(angle) / 64.0, n);
            imaginary[n] = basisValue(-weight * std::sin(angle) / 64.0, n);
        }
    }
    return basis;
}

std::vector<float> makeEnvelope(int frames) {
    // The last frame starts at hop · (frames − 1): 193 frames give 16 + 4 · 192 = 784 values, 241
    // give 976.
    std::vector<float> envelope(filterLength + hop * (frames - 1));
    for (std::size_t m = 0; m < envelope.size(); ++m) {
        double sum = 0.0;
        for (int t = 0; t < frames; ++t) {
            // Signed, because frames that start after m give a negative n, which the range test
            // must be able to reject.
            const long long n = static_cast<long long>(m) - hop * t;
            if (n >= 0 && n < filterLength)
                sum += hann(static_cast<int>(n)) * hann(static_cast<int>(n));
        }
        envelope[m] = static_cast<float>(sum);
    }
    return envelope;
}

constexpr int lastLayerInputs = 512;
constexpr int lastLayerOutputs = 97;

// A value drawn uniformly from (low, high), never zero.
float untrainedValue(std::mt19937& engine, float low, float high) {
    std::uniform_real_distribution<float> uniform(low, high);
    float value = 0.0f;
    while (value == 0.0f)
        value = uniform(engine);
    return value;
}

std::vector<std::vector<float>> makeLastLayerWeights() {
    // The standard fixes the engine's sequence but not how the distribution maps it, so drawn
    // values may differ between standard libraries.
    std::mt19937 engine(97512);
    std::vector<std::vector<float>> rows(lastLayerInputs, std::vector<float>(lastLayerOutputs));
    for (auto& row : rows)
        for (float& v : row)
            v = untrainedValue(engine, -0.12f, 0.12f);
    // Overwriting after all the draws leaves the other entries as the seed gave them.
    const float first[] = {0.022542512f, -0.0568794f, 0.076952405f, -0.08075714f};
    std::copy(std::begin(first), std::end(first), rows[0].begin());
    rows[0][96] = 0.02637643f;
    rows[511][0] = -0.004132996f;
    rows[511][1] = -0.01894516f;
    rows[511][96] = -0.0373094f;
    rows[27][12] = -1.2139035f;  // the extremes of the trained layer
    rows[27][14] = 1.1690605f;
    return rows;
}

std::vector<float> makeLastLayerBias() {
    std::mt19937 engine(97);
    std::vector<float> bias(lastLayerOutputs);
    for (float& v : bias)
        v = untrainedValue(engine, -0.05f, 0.03f);
    const float first[] = {-0.011002498f, -0.003332652f, 0.0065864287f, 0.00061655894f};
    std::copy(std::begin(first), std::end(first), bias.begin());
    // This entry and the next lie just outside the drawn range, so they are the smallest and
    // largest of the bias.
    bias[29] = -0.053551614f;
    bias[31] = 0.032092538f;
    bias[96] = 0.016682023f;
    return bias;
}

}  // namespace

const std::vector<std::vector<std::vector<float>>>& istftSynthesisBasis() {
    static const auto basis = makeBasis();
    return basis;
}

const std::vector<float>& istftEnvelope784() {
    static const auto envelope = makeEnvelope(193);
    return envelope;
}

const std::vector<float>& istftEnvelope976() {
    static const auto envelope = makeEnvelope(241);
    return envelope;
}

const std::vector<std::vector<float>>& lastEncoderDecoderDenseWeights() {
    static const auto weights = makeLastLayerWeights();
    return weights;
}

const std::vector<float>& lastEncoderDecoderDenseBias() {
    static const auto bias = makeLastLayerBias();
    return bias;
}

}  // namespace kestrane::ai::layers
