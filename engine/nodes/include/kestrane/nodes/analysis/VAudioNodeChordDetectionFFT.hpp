#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/FFTAlgoComplex.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <complex>
#include <span>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Recognises the note or triad being sung or played: it folds the spectrum of a sliding frame into a
// twelve-class chroma vector, matches it against 36 templates (0-11 single notes, 12-23 major and 24-35
// minor triads, root C to B) and, once a different chord has won four frames in a row, sets the graph
// parameter "chord" to its number (-1 before the first recognition) after every frame. The audio
// passes unchanged but for a limit to full scale.
class VAudioNodeChordDetectionFFT : public FAudioNode {
public:
    static constexpr int overlapId = 2;
    static constexpr int fftSizeId = 3;
    static constexpr int largestFftSize = 2048;
    static constexpr int smallestFftSize = 16;
    static constexpr int noChord = -1;

    VAudioNodeChordDetectionFFT();
    explicit VAudioNodeChordDetectionFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

    int getFftSize() const noexcept { return fftSize_.value; }
    // The chord the node stands by, or noChord.
    int getCurrentChord() const noexcept { return current_; }
    // The template that fits a chroma vector best (12 values summing to 1), or noChord.
    static int classify(std::span<const float, 12> chroma);

private:
    static const Setting settings[];
    void analyseFrame();
    void settle(int best);

    VariableInteger overlap_;
    VariableInteger fftSize_;
    AudioGraph* graph_;
    FFTAlgoComplex fft_;
    std::span<std::complex<float>> frame_;
    std::array<float, largestFftSize> inputFifo_{};
    int writeIndex_ = 0;
    std::array<double, largestFftSize / 2 + 1> magnitude_{};
    int current_ = noChord;
    int history_[3] = {noChord, noChord, noChord};
};

}  // namespace kestrane::core::nodes
