#pragma once

#include "kestrane/core/EngineEvents.hpp"
#include "kestrane/dsp/FFTAlgo.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::core {

// Decides block by block whether the microphone carries acoustic feedback: a loud, narrow spectral peak
// far above the rest of the spectrum and above its own octave that stays at one frequency for about two
// seconds. Not synchronised: one thread at a time. Blocks of up to maxBlockSize samples are taken; the
// first fftSize samples of a longer one are analysed. Nothing allocates once the detector is built.
class AcousticFeedbackDetector {
public:
    static constexpr int fftSize = 1024;
    static constexpr std::size_t binCount = fftSize / 2 + 1;
    static constexpr std::size_t minFrameSize = 32;
    static constexpr std::size_t maxBlockSize = 4096;
    static constexpr float thresholdDb = 10.0f;
    static constexpr std::size_t strongestPeaks = 8;

    explicit AcousticFeedbackDetector(std::int32_t sampleRate);
    virtual ~AcousticFeedbackDetector() = default;
    AcousticFeedbackDetector(const AcousticFeedbackDetector&) = delete;
    AcousticFeedbackDetector& operator=(const AcousticFeedbackDetector&) = delete;

    virtual void process(const float* samples, std::size_t count);
    virtual void setFrameSize(std::size_t frameSize);

    bool isFeedbackDetected() const { return feedbackDetected_; }
    const AcousticFeedbackMetrics* getMetrics() const { return &metrics_; }
    std::int32_t getSampleRate() const { return sampleRate_; }
    std::int32_t getHistoryLength() const { return historyLength_; }
    float getFeedbackFrequency() const { return feedbackFrequency_; }

private:
    struct HistoryStatistics {
        float mean = 0.0f;
        float deviation = 0.0f;
    };

    void setHistoryLength(std::size_t frameSize);
    void buildWindow(std::size_t length);
    void computeSpectrum(const float* samples, std::size_t count);
    void findPeaks();
    void measurePeaks();
    void decide();
    HistoryStatistics historyStatistics() const;
    void fillMetrics();
    void endBlock();

    bool windowReady_ = false;
    bool wasSilent_ = false;
    std::size_t frameSize_ = 0;
    bool feedbackDetected_ = false;
    float feedbackFrequency_ = 0.0f;
    std::int32_t historyLength_ = 0;
    std::int32_t sampleRate_;
    std::vector<float> window_;
    std::vector<float> spectrum_;
    std::vector<float> history_;
    std::size_t historyCapacity_ = 0;  // entries the history may hold: the longest history length asked for
    std::vector<std::int32_t> peakBins_;
    std::vector<float> paprValues_;
    std::vector<float> phprValues_;
    std::vector<std::int32_t> paprBins_;
    std::vector<std::int32_t> phprBins_;
    std::vector<std::int32_t> paprCandidates_;
    std::vector<std::int32_t> phprCandidates_;
    // Scratch lists of one block, reserved once.
    std::vector<float> decibels_;
    std::vector<std::int32_t> peaks_;
    std::vector<float> peakMagnitudes_;
    std::vector<std::int32_t> common_;
    std::vector<float> magnitudes_;
    FFTAlgo fft_;
    std::vector<float> fftInput_;
    AcousticFeedbackMetrics metrics_;
    float rmsLevel_ = 0.0f;
};

}  // namespace kestrane::core
