#pragma once

#include "kestrane/signal/SplitRadixFft.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace kestrane::signal {

// Turns one frame of mono audio into a magnitude spectrum, mel band levels in dB, MFCCs and an A-weighted
// loudness. Configured once (which allocates and refuses what no stored filterbank covers), then used frame
// by frame by one thread at a time; the per-frame operations allocate nothing.
class MelFeatureCalculator {
public:
    // Refusals name the limit they hit. Beyond the stored filterbanks these keep the tables and buffers
    // in bounds.
    static constexpr int largestFftSize = 65536;
    static constexpr int largestBandCount = 1024;

    MelFeatureCalculator() = default;
    MelFeatureCalculator(const MelFeatureCalculator&) = delete;
    MelFeatureCalculator& operator=(const MelFeatureCalculator&) = delete;
    MelFeatureCalculator(MelFeatureCalculator&&) = default;
    MelFeatureCalculator& operator=(MelFeatureCalculator&&) = default;

    // Returns 0; throws std::invalid_argument for a configuration no stored filterbank or table covers
    // (nothing of an earlier configuration survives a refusal).
    int configure(int sampleRate, float hopSeconds, int fftSize, int windowLength, float floorDb, float minFrequency,
                  float maxFrequency, int melBandCount, int mode, int normaliseWindow, int variableResolution,
                  int perBinWeighting);

    // Analyses the first min(windowLength, fftSize) samples of `frame` into `magnitude`, and into
    // melBandCount levels in dB (mapped to [-1, 1] in mode 1) when `bands` is given. Returns 0.
    int computeMelSpectrum(const float* frame, float* bands);
    // Loudness in dB of the frame last analysed; needs per-bin weighting in the configuration.
    float computeLoudness();
    // MFCCs of melBandCount plain dB levels: `bands` is overwritten with the log amplitudes, `coefficients`
    // receives the orthonormally scaled DCT-II.
    void computeMfcc(float* bands, float* coefficients) const;

    static void makeCosineSumWindow(float* values, int length, bool normalise);
    static float makeHannWindow(float* values, int length, bool normalise);

    int sampleRate() const { return sampleRate_; }
    float hopSeconds() const { return hopSeconds_; }
    int fftSize() const { return fftSize_; }
    int windowLength() const { return windowLength_; }
    float floorAmplitude() const { return floorAmplitude_; }
    int melBandCount() const { return melBandCount_; }
    float gain() const { return gain_; }
    int windowCount() const { return windowCount_; }
    int kernelTaps() const { return kernelTaps_; }
    float filterbank(int bin, int band) const {
        return filterbank_[static_cast<std::size_t>(bin) * melBandCount_ + band];
    }
    const std::vector<std::pair<int, int>>& bandBins() const { return bandBins_; }
    const std::vector<std::pair<float, float>>& bandRanges() const { return bandRanges_; }
    const std::vector<float>& window() const { return window_; }
    const std::vector<float>& magnitude() const { return magnitude_; }
    const std::vector<float>& binWeights() const { return binWeights_; }
    int binWindowIndex(int bin) const { return binWindowIndex_[bin]; }
    int windowLengthOfBank(int index) const { return windowLengths_[index]; }
    const float* kernel(int index) const { return kernels_.get() + static_cast<std::size_t>(index) * kernelTaps_; }

private:
    void buildKernelBank(int normaliseWindow);
    void setBinWeights(int normaliseWindow);
    void placeFrame(const float* frame);
    void smoothSpectrum();

    SplitRadixFft fft_;
    int sampleRate_ = 0;
    float hopSeconds_ = 0.0f;
    int fftSize_ = 0;
    int windowLength_ = 0;
    float floorAmplitude_ = 0.0f;
    float minFrequency_ = 0.0f;
    float maxFrequency_ = 0.0f;
    int melBandCount_ = 0;
    std::vector<float> fftBuffer_;
    std::vector<float> magnitude_;
    int mode_ = 0;
    int variableResolution_ = 0;
    int centredWindow_ = 0;
    std::vector<std::pair<float, float>> bandRanges_;
    std::vector<float> filterbank_;  // (fftSize/2 + 1) rows of melBandCount weights
    std::vector<std::pair<int, int>> bandBins_;
    std::vector<float> window_;
    float gain_ = 1.0f;
    std::unique_ptr<int[]> binWindowIndex_;
    std::unique_ptr<int[]> windowLengths_;
    std::unique_ptr<float[]> kernels_;
    int kernelTaps_ = 0;
    int kernelHalfTaps_ = 0;
    int windowCount_ = 0;
    std::vector<float> smoothedSpectrum_;
    std::vector<float> binWeights_;
    std::vector<float> weightedPower_;
    std::vector<float> bandPower_;
    std::vector<float> dctCosines_;  // melBandCount × melBandCount, row k the cosines of coefficient k
};

}  // namespace kestrane::signal
