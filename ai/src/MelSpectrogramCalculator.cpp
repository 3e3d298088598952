#include "kestrane/ai/MelSpectrogramCalculator.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {

float MelSpectrogramCalculator::hzToMel(float hz) {
    return hz < 1000.0f ? hz * 0.015f : 15.0f + std::log(hz * 0.001f) * 14.545079f;
}

float MelSpectrogramCalculator::melToHz(float mel) {
    return mel < 15.0f ? 66.666664f * mel : 1000.0f * std::exp((mel - 15.0f) * 0.068751775f);
}

MelSpectrogramCalculator::MelSpectrogramCalculator(std::uint64_t fmin, std::uint64_t fmax, std::size_t numMels,
                                                   std::int64_t sampleRate, std::size_t nFft, std::size_t winSize,
                                                   std::int64_t hopSize)
    : melValues_(numMels, 0.0f),
      magnitudes_(winSize / 2 + 1, 0.0f),
      filterBank_(numMels, std::vector<float>(nFft / 2 + 1, 0.0f)),
      stft_(nFft, winSize, static_cast<std::size_t>(hopSize)),
      melPoints_(numMels + 2, 0.0f) {
    const std::size_t points = melPoints_.size();
    const float low = hzToMel(static_cast<float>(fmin));
    const float high = hzToMel(static_cast<float>(fmax));
    for (std::size_t k = 0; k + 1 < points; ++k) {
        melPoints_[k] = low + static_cast<float>(k) * (high - low) / static_cast<float>(points - 1);
    }
    melPoints_[points - 1] = high;
    for (float& point : melPoints_) {
        point = melToHz(point);
    }
    const float binWidth = 1.0f / (static_cast<float>(nFft) / static_cast<float>(sampleRate));
    for (std::size_t i = 0; i < numMels; ++i) {
        const float left = melPoints_[i], centre = melPoints_[i + 1], right = melPoints_[i + 2];
        const float norm = 1.0f / (right - left);
        for (std::size_t j = 0; j <= nFft / 2; ++j) {
            const float frequency = static_cast<float>(j) * binWidth;
            const float lower = -(left - frequency) / (centre - left);
            const float upper = (right - frequency) / (right - centre);
            const float weight = std::min(lower, upper);
            filterBank_[i][j] = norm * 2.0f * (weight > 0.0f ? weight : 0.0f);
        }
        const std::vector<float>& filter = filterBank_[i];
        const auto first = std::find_if(filter.begin(), filter.end(), [](float w) { return w != 0.0f; });
        const auto last = std::find_if(filter.rbegin(), filter.rend(), [](float w) { return w != 0.0f; }).base();
        bandBins_.emplace_back(static_cast<std::size_t>(first - filter.begin()),
                               static_cast<std::size_t>(std::max(first, last) - filter.begin()));
    }
}

void MelSpectrogramCalculator::compute(const float* window) {
    stft_.compute(window);
    const auto& spectrum = stft_.spectrum();
    for (std::size_t j = 0; j < magnitudes_.size(); ++j) {
        const float re = spectrum[j].real(), im = spectrum[j].imag();
        magnitudes_[j] = std::sqrt(re * re + im * im);
    }
    // The magnitudes are finite (the engine sanitises its input), so a zero weight adds exactly nothing.
    for (std::size_t i = 0; i < melValues_.size(); ++i) {
        const std::vector<float>& filter = filterBank_[i];
        float sum = 0.0f;
        const std::size_t end = std::min(bandBins_[i].second, magnitudes_.size());
        for (std::size_t j = bandBins_[i].first; j < end; ++j) {
            sum = std::fma(filter[j], magnitudes_[j], sum);
        }
        melValues_[i] = static_cast<float>(std::log(std::max(static_cast<double>(sum), 1e-5)));
    }
}

}  // namespace kestrane::ai
