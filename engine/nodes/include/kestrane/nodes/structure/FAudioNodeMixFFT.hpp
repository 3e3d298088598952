#pragma once

#include "kestrane/dsp/OverlapAddWindow.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include <array>
#include <vector>

namespace kestrane::core::nodes {

// Runs children A and B on the same input; child A's output passes through a phase-vocoder analysis and
// resynthesis that keeps only the band from 85 Hz to 3400 Hz and removes 439 Hz to 441 Hz (mains hum and a
// reference tone go, the voice stays). Child B runs for its own state only: its output is not used. The
// output lags by fftSize - fftSize / overlap frames. With a child missing or disabled the block passes and
// neither child runs. FFT sizes that are not a power of two are taken as the nearest power of two.
class FAudioNodeMixFFT : public FAudioNodeWithChildrenSetAB {
public:
    static constexpr int volumeAId = 2;
    static constexpr int volumeBId = 3;
    static constexpr int overlapId = 4;
    static constexpr int fftSizeId = 5;
    static constexpr int largestFftSize = 2048;

    FAudioNodeMixFFT();
    explicit FAudioNodeMixFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void setBlockSize(std::size_t maxFrames) override;

private:
    static const Setting settings[];
    static constexpr int bins = largestFftSize / 2 + 1;

    void mixSlice(float* samples, std::size_t frames);
    void runFrame(int size, int hop);

    VariableFloat volumeA_;
    VariableFloat volumeB_;
    VariableInteger overlap_;
    VariableInteger fftSize_;
    std::vector<float> copyB_;
    std::array<float, largestFftSize> inputFifo_{};
    std::array<float, largestFftSize> outputFifo_{};
    std::array<float, 2 * largestFftSize> accumulator_{};
    std::array<float, 2 * largestFftSize> work_{};
    std::array<float, bins> lastPhase_{};
    std::array<float, bins> runningPhase_{};
    std::array<float, bins> magnitude_{};
    std::array<float, bins> frequency_{};
    dsp::OverlapAddWindow window_;
    int rover_ = 0;
};

}  // namespace kestrane::core::nodes
