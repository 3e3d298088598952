#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenNodeFFT.hpp"

#include <memory>

namespace kestrane::core::nodes {

class SpectralChannel;

// The spectral serial chain. It cuts the signal into overlapping Hann-windowed frames of fftSize samples
// (one every fftSize / overlap samples), transforms each, lets every enabled spectral child change the
// spectrum in turn, transforms back and overlap-adds. The output lags the input by fftSize frames: a
// sample enters the input FIFO fftSize - hop places in and leaves with the next frame's first hop.
// Sizes of 32 and up use the planned real FFT, smaller ones the built-in radix-2 transform (full complex
// spectrum). It downmixes stereo unless its mono setting is cleared. Blocks of any length are taken:
// the frames are cut from a running FIFO, not from the block.
class FAudioNodeTubeFFT : public FAudioNodeWithChildrenNodeFFT {
public:
    static constexpr int overlapId = 2;
    static constexpr int fftSizeId = 3;
    static constexpr int largestFftSize = 2048;

    FAudioNodeTubeFFT();
    explicit FAudioNodeTubeFFT(const NodeConstructorContext& context);
    ~FAudioNodeTubeFFT() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 overlap, [2, 32], from the next block on; 3 FFT size, snapped to the nearest power of two in
    // [8, 2048] and re-planned at once, keeping the FIFOs.
    int setParameter(int id, float value) override;

    int getFftSize() const noexcept { return fftSize_.value; }
    int getOverlap() const noexcept { return overlap_.value; }
    bool usesBuiltInFft() const noexcept { return useBuiltInFft_; }

private:
    static const Setting settings[];
    void planFrames();

    VariableInteger overlap_;
    VariableInteger fftSize_;
    bool useBuiltInFft_ = false;
    std::unique_ptr<SpectralChannel> channels_[2];
};

}  // namespace kestrane::core::nodes
