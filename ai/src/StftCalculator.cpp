#include "kestrane/ai/StftCalculator.hpp"

#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

namespace kestrane::ai {

// The hop matters only between calls, to the caller: the calculator serves one frame per call.
StftCalculator::StftCalculator(std::size_t analysisLength, std::size_t windowLength, std::size_t)
    : windowLength_(windowLength),
      binCount_(windowLength / 2 + 1),
      window_(windowLength, 0.0f) {
    if (analysisLength != windowLength || windowLength < 2) {
        throw std::invalid_argument("StftCalculator => one frame per call: analysis length " +
                                    std::to_string(analysisLength) + " must equal the window length " +
                                    std::to_string(windowLength) + " (at least 2)");
    }
    // Built to be exactly symmetric about W / 2.
    const float reciprocal = 1.0f / static_cast<float>(windowLength);
    for (std::size_t k = 1; k <= windowLength / 2; ++k) {
        window_[k] = 0.5f - 0.5f * std::cos((static_cast<float>(k) * 6.2831855f) * reciprocal);
        window_[windowLength - k] = window_[k];
    }
    frame_ = fft_.init(static_cast<int>(windowLength));
    // Zeros until the first call: the transform's spectrum buffer, interleaved pairs as complex values are.
    spectrum_ = {reinterpret_cast<const std::complex<float>*>(fft_.forward(frame_)), binCount_};
}

void StftCalculator::compute(const float* input) {
    // Every sample of the frame is written, so nothing of the last call survives in it.
    for (std::size_t k = 0; k < windowLength_; ++k) {
        frame_[k] = window_[k] * input[k];
    }
    fft_.forward(frame_);
}

}  // namespace kestrane::ai
