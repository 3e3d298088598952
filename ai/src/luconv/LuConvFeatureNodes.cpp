#include "kestrane/ai/luconv/LuConvFeatureNodes.hpp"

#include "kestrane/neural/AWeighting.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrane::ai {
namespace {

constexpr std::int32_t spectrumBuffer = 1;
constexpr std::int32_t logMagBuffer = 2;
constexpr std::int32_t mfccBuffer = 3;
constexpr std::int32_t loudnessRing = 2;
constexpr std::int32_t loudnessMeanScalar = 7;
constexpr std::int32_t loudnessStdScalar = 8;
constexpr std::int32_t loudnessGateScalar = 15;
constexpr std::int32_t delayScalar = 21;
constexpr std::int32_t loudnessFftScalar = 24;
constexpr std::size_t stftLength = 512;
constexpr std::size_t logMagBins = 160;
constexpr std::int32_t maxLoudnessFft = 16384;

float mel(float f) { return 1127.0f * std::log(1.0f + f / 700.0f); }

// The configuration sizes the analyser: an even FFT length the transform takes.
std::int32_t loudnessFftSize(LuConvContext& context) {
    const std::int32_t n = context.configScalars[loudnessFftScalar].get<std::int32_t>();
    if (n < 16 || n > maxLoudnessFft || n % 2 != 0) {
        throw std::runtime_error("LuConvNodeCalculateLoudness => a frame of " + std::to_string(n) +
                                 " samples is not an even length from 16 to " + std::to_string(maxLoudnessFft));
    }
    return n;
}

void requireBufferSize(LuConvContext& context, std::int32_t id, std::size_t size, const char* node) {
    if (context.featureBuffers[static_cast<std::size_t>(id)].size() < size) {
        throw std::runtime_error(std::string(node) + " => feature buffer " + std::to_string(id) + " holds fewer than " +
                                 std::to_string(size) + " elements");
    }
}

}  // namespace

FrameLoudnessAnalyser::FrameLoudnessAnalyser(int sampleRate, std::int32_t fftSize)
    : stft_(static_cast<std::size_t>(fftSize), static_cast<std::size_t>(fftSize), static_cast<std::size_t>(fftSize)),
      aWeighting_(layers::computeAWeightingDb(sampleRate, static_cast<std::uint64_t>(fftSize))),
      fftSize_(static_cast<std::size_t>(fftSize)) {}

float FrameLoudnessAnalyser::computeFrameLoudness(const float* window) {
    stft_.compute(window);
    const auto spectrum = stft_.spectrum();
    const std::size_t bins = aWeighting_.size();
    float sum = 0.0f;
    for (std::size_t j = 0; j < bins; ++j) {
        const float magnitude = std::sqrt(std::norm(spectrum[j]));
        const float level = 20.0f * std::log10(std::max(magnitude, 1e-20f));
        sum += std::max(level + aWeighting_[j] - 20.7f, -120.0f);
    }
    return sum / static_cast<float>(bins);
}

MfccCalculator::MfccCalculator(int sampleRate, std::size_t bandCount, std::size_t binCount,
                               std::size_t coefficientCount, float fMin, float fMax)
    : coefficientCount_(coefficientCount), bandWeights_(bandCount), logEnergies_(bandCount) {
    const float delta = static_cast<float>(sampleRate) * 0.5f / static_cast<float>(binCount - 1);
    std::vector<float> mels(binCount, 0.0f);
    float frequency = 0.0f;
    for (std::size_t j = 1; j < binCount; ++j) {
        frequency += delta;
        mels[j] = mel(frequency);
    }
    const float melLow = mel(fMin);
    const float step = (mel(fMax) - melLow) / static_cast<float>(bandCount + 1);
    float lower = melLow;
    for (std::size_t b = 0; b < bandCount; ++b) {
        if (b > 0) lower += step;
        const float centre = lower + step;
        const float upper = 2.0f * step + lower;
        for (std::size_t j = 1; j < binCount; ++j) {
            const float weight =
                std::max(0.0f, std::min((mels[j] - lower) / (centre - lower), (upper - mels[j]) / (upper - centre)));
            if (weight != 0.0f) bandWeights_[b].emplace_back(j, weight);
        }
    }
    const double scale = 1.0 / std::sqrt(2.0 * static_cast<double>(bandCount));
    cosines_.resize(coefficientCount * bandCount);
    for (std::size_t k = 0; k < coefficientCount; ++k) {
        for (std::size_t n = 0; n < bandCount; ++n) {
            cosines_[k * bandCount + n] = static_cast<float>(
                2.0 * scale *
                std::cos(std::numbers::pi * static_cast<double>(k * (2 * n + 1)) / (2.0 * static_cast<double>(bandCount))));
        }
    }
}

void MfccCalculator::compute(const float* magnitudes, float* coefficients) {
    const std::size_t bands = bandWeights_.size();
    for (std::size_t b = 0; b < bands; ++b) {
        float energy = 0.0f;
        for (const auto& [bin, weight] : bandWeights_[b]) energy = std::fma(weight, magnitudes[bin], energy);
        logEnergies_[b] = std::log(energy + 1e-5f);
    }
    for (std::size_t k = 0; k < coefficientCount_; ++k) {
        const float* row = cosines_.data() + k * bands;
        float sum = 0.0f;
        for (std::size_t n = 0; n < bands; ++n) sum = std::fma(row[n], logEnergies_[n], sum);
        coefficients[k] = sum;
    }
}

LuConvNodeCalculateStft::LuConvNodeCalculateStft(LuConvContext& context, bool)
    : KsAiNode("stft"), stft_(stftLength, stftLength, stftLength) {
    requireBufferSize(context, spectrumBuffer, stftLength / 2 + 1, "LuConvNodeCalculateStft");
}

void LuConvNodeCalculateStft::process(LuConvContext& context) {
    stft_.compute(context.featureBuffers[0].data());
    const auto spectrum = stft_.spectrum();
    std::vector<float>& magnitudes = context.featureBuffers[spectrumBuffer];
    for (std::size_t j = 0; j < spectrum.size(); ++j) magnitudes[j] = std::sqrt(std::norm(spectrum[j]));
}

LuConvNodeCalculateLogMag::LuConvNodeCalculateLogMag(LuConvContext& context) : KsAiNode("logmag") {
    requireBufferSize(context, spectrumBuffer, logMagBins, "LuConvNodeCalculateLogMag");
    requireBufferSize(context, logMagBuffer, logMagBins, "LuConvNodeCalculateLogMag");
}

void LuConvNodeCalculateLogMag::process(LuConvContext& context) {
    const std::vector<float>& magnitudes = context.featureBuffers[spectrumBuffer];
    std::vector<float>& logs = context.featureBuffers[logMagBuffer];
    for (std::size_t k = 0; k < logMagBins; ++k) logs[k] = std::log(magnitudes[k] + 1e-5f);
}

LuConvNodeCalculateMfcc::LuConvNodeCalculateMfcc(LuConvContext& context)
    : KsAiNode("mfccs"), mfcc_(context.sampleRateInfo().modelInputRate, 128, 257, 30, 20.0f, 8000.0f) {
    requireBufferSize(context, spectrumBuffer, 257, "LuConvNodeCalculateMfcc");
    requireBufferSize(context, mfccBuffer, 30, "LuConvNodeCalculateMfcc");
}

void LuConvNodeCalculateMfcc::process(LuConvContext& context) {
    mfcc_.compute(context.featureBuffers[spectrumBuffer].data(), context.featureBuffers[mfccBuffer].data());
}

LuConvNodeCalculateLoudness::LuConvNodeCalculateLoudness(LuConvContext& context)
    : KsAiNode("loudness"), analyser_(context.sampleRateInfo().modelInputRate, loudnessFftSize(context)) {}

void LuConvNodeCalculateLoudness::process(LuConvContext& context) {
    context.featureRings[loudnessRing].push(analyser_.computeFrameLoudness(context.featureBuffers[0].data()));
}

LuConvNodeCalculateRollingLoudness::LuConvNodeCalculateRollingLoudness(LuConvContext& context)
    : KsAiNode("rolling_loudness"), analyser_(context.sampleRateInfo().modelInputRate, loudnessFftSize(context)) {}

void LuConvNodeCalculateRollingLoudness::process(LuConvContext& context) {
    const float gate = context.configScalars[loudnessGateScalar].get<float>();
    const float loudness = analyser_.computeFrameLoudness(context.featureBuffers[0].data());
    // A non-finite level (a non-finite input) would stay in the statistics for 1000 frames; a level at or
    // above 0 dB has no logarithm of its negation.
    if (loudness > gate && loudness < 0.0f && std::isfinite(loudness)) statistics_.push(-std::log(-loudness));
    context.featureRings[loudnessRing].push(loudness);
    context.featureScalars[loudnessMeanScalar].set(statistics_.mean == 0.0f ? -3.912f : statistics_.mean);
    context.featureScalars[loudnessStdScalar].set(statistics_.std == 0.0f ? 0.21f : statistics_.std);
}

LuConvNodeDelay::LuConvNodeDelay(LuConvContext& context) : KsAiNode("fixed_delay") {
    const std::int32_t size = context.configScalars[delayScalar].get<std::int32_t>();
    if (size < 0 || size > static_cast<std::int32_t>(LuConvContext::ringCapacity / 2)) {
        throw std::runtime_error("LuConvNodeDelay => a delay of " + std::to_string(size) + " samples is outside 0 to " +
                                 std::to_string(LuConvContext::ringCapacity / 2));
    }
    requiredSize_ = static_cast<std::size_t>(size);
}

void LuConvNodeDelay::process(LuConvContext&) { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

}  // namespace kestrane::ai
