#pragma once

#include "kestrane/ai/StftCalculator.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrane::ai {

// One natural-log mel frame of an analysis window, with a Slaney-scale, area-normalised triangular filter
// bank. Everything is sized and built at construction; compute allocates nothing.
class MelSpectrogramCalculator {
public:
    MelSpectrogramCalculator(std::uint64_t fmin, std::uint64_t fmax, std::size_t numMels, std::int64_t sampleRate,
                             std::size_t nFft, std::size_t winSize, std::int64_t hopSize);

    // Reads winSize samples; the frame is then in melValues (ln of the band sums, floored at 1e-5).
    void compute(const float* window);

    const std::vector<float>& melValues() const noexcept { return melValues_; }
    const std::vector<float>& melPoints() const noexcept { return melPoints_; }
    const std::vector<std::vector<float>>& filterBank() const noexcept { return filterBank_; }

    static float hzToMel(float hz);
    static float melToHz(float mel);

private:
    std::vector<float> melValues_;
    std::vector<float> magnitudes_;
    std::vector<std::vector<float>> filterBank_;
    // Per band, the bins [first, last) outside which its weights are 0: the sums skip only exact zeros.
    std::vector<std::pair<std::size_t, std::size_t>> bandBins_;
    StftCalculator stft_;
    std::vector<float> melPoints_;
};

}  // namespace kestrane::ai
