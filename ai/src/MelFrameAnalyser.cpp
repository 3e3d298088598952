#include "kestrane/ai/MelFrameAnalyser.hpp"

#include <algorithm>

namespace kestrane::ai {

MelFrameAnalyser::MelFrameAnalyser(const MelFrameShape& s) : frame_(s.fftSize, 0.0f), windowLength_(s.windowLength) {
    calculator_.configure(s.sampleRate, 0.005f, s.fftSize, s.windowLength, -140.0f, s.lowest, s.highest, s.bands,
                          s.normalised ? 1 : 0, s.bands != 128 ? 1 : 0, 0, s.bands == 128 ? 1 : 0);
}

void MelFrameAnalyser::analyse(std::span<const float> window, float* bands) {
    const auto length = static_cast<std::ptrdiff_t>(std::min(window.size(), windowLength()));
    std::copy_n(window.begin(), length, frame_.begin());
    std::fill(frame_.begin() + length, frame_.end(), 0.0f);
    calculator_.computeMelSpectrum(frame_.data(), bands);
}

}  // namespace kestrane::ai
