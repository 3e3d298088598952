#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/MultiResolutionSpectrum.hpp"
#include "kestrane/signal/MultirateFilter.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"
#include "kestrane/signal/Spectrum.hpp"
#include "kestrane/signal/Transformer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::signal {

// The per-frame fundamental-frequency estimator. It keeps the input, decimated to a low analysis rate, in a
// ring, and per frame cuts a window out of it, flattens its spectrum against a valley-following floor,
// autocorrelates that spectrum over frequency lag (a voiced sound's harmonics form a comb spaced F0 apart),
// picks the lag of the comb, judges voicing from the peak's shape and the frame's waveform measures, and
// repairs the last five frames' pitch. Everything it needs in steady state is allocated at construction.
template <class Traits>
class BasicF0Tracker {
public:
    using Frame = BasicFrame<Traits>;
    using Parameters = BasicTransformer<Traits>;
    static constexpr int ringSize = 44100;
    static constexpr int historyLength = 10;

    // Reads the mode (scalar 133), the low-latency flag (scalar 134) and the pitch range (12 .. 14) of the
    // parameter set, which must outlive the tracker. Check usable() afterwards.
    BasicF0Tracker(const Parameters& parameters, float inputRate);

    // False when the input rate has no decimation filter to bring it to the analysis rate, or lies outside
    // 8 .. 48 kHz: such a tracker would analyse at the wrong rate and report wrong pitches.
    bool usable() const { return usable_; }
    static bool supportsRate(float inputRate, int mode);

    // Makes pushes of up to `count` samples allocate nothing.
    void reserveBlock(int count);
    void pushSamples(const float* samples, int count);
    // Estimates frames[frameIndex()] (the frame at time t); with frame index 5 may correct frames[2..4].
    int analyseFrame(double time, Frame* const* frames);

    int frameIndex() const { return frameIndex_; }
    int frameLength() const { return frameLength_; }
    int halfFrameLength() const { return halfFrameLength_; }
    int windowLength() const { return windowLength_; }
    int decimationFactor() const { return decimationFactor_; }
    int decimatorDelay() const { return decimatorDelay_; }
    bool hasDecimator() const { return decimator_ != nullptr; }
    double analysisRate() const { return analysisRate_; }
    int mode() const { return mode_; }
    bool lowLatency() const { return lowLatency_; }
    WindowType windowType() const { return windowType_; }
    int writePosition() const { return writePosition_; }
    std::int64_t samplesWritten() const { return samplesWritten_; }
    double ringEndTime() const { return ringEndTime_; }
    int voicedRun() const { return voicedRun_; }
    const std::array<float, historyLength>& pitchHistory() const { return pitchHistory_; }
    // Moves the ring's clock as if `samples` analysis-rate samples had been written, for long-running checks.
    void setClock(std::int64_t samples);

private:
    struct LagChoice {
        int lag = 0;
        bool force = false;
    };

    void prepareWorkArrays(int bins);
    void copyFrame(int start, float* out) const;
    static bool silent(const float* frame, int length);
    static void removeMean(float* frame, int length);
    int spectrumOf(const float* frame, std::vector<float>& power, std::vector<float>& spectrum);
    void weightByPhaseDeviation(int start, int bins);
    void toDecibels(int bins);
    void buildFloor(int bins, float nyquist);
    void flatten(int bins, float nyquist);
    int lagLimit(int bins, float nyquist) const;
    void autocorrelate(int bins, int limit);
    LagChoice chooseLag(Frame& frame, Frame* previous, int bins, int limit, float nyquist, float at);
    void judgeVoicing(Frame& frame, Frame* previous, LagChoice choice, int bins, int limit, float nyquist, float at);
    void pushHistory(float pitch, float confidence);
    bool historyStable(int pairs) const;
    void correctWindow(Frame* const* frames, bool force);

    const Parameters& parameters_;
    BasicSpectrum<Traits> plainAnalyser_;
    BasicMultiResolutionSpectrum<Traits> multiResolutionAnalyser_;
    int frameIndex_ = 5;
    bool lowLatency_ = false;
    float lowestPitch_ = 0.0f;
    float startingPitch_ = 0.0f;
    float highestPitch_ = 0.0f;
    int frameLength_ = 0;
    int halfFrameLength_ = 0;
    int windowLength_ = 0;
    int halfWindow_ = 0;
    int decimatorDelay_ = 0;
    int voicedRun_ = 0;
    int mode_ = 0;
    bool bestPeak_ = false;
    bool alternativeVoicing_ = false;
    float inputRate_ = 0.0f;
    bool usable_ = false;
    std::array<float, historyLength> pitchHistory_{};
    std::array<float, historyLength> confidenceHistory_{};
    float oversampling_ = 1.0f;
    WindowType windowType_ = WindowType::Cosine4;
    std::unique_ptr<BasicMultirateFilter<Traits>> decimator_;
    int decimationFactor_ = 1;
    std::vector<float> decimated_;
    std::vector<float> ring_;
    int writePosition_ = 0;
    std::int64_t samplesWritten_ = 0;
    double ringEndTime_ = 0.0;
    double analysisRate_ = 0.0;
    std::vector<float> frame_;
    std::vector<float> earlierFrame_;

    // Work arrays of one analysis, sized once for the bin count of the first frame.
    int bins_ = 0;
    std::vector<float> power_;
    std::vector<float> spectrum_;
    std::vector<float> earlierPower_;
    std::vector<float> earlierSpectrum_;
    std::vector<float> flat_;
    std::vector<float> rawDecibels_;
    std::vector<float> floor_;
    std::vector<float> correlation_;
    std::vector<float> taper_;
    std::vector<float> floorKernel_;
    int floorKernelHalfWidth_ = -1;
    float floorKernelSum_ = 0.0f;
};

extern template class BasicF0Tracker<TransRTTraits>;
extern template class BasicF0Tracker<F0RTTraits>;

namespace LuTransRT {
using CF0Tracker = BasicF0Tracker<TransRTTraits>;
}
namespace LuF0RT {
using CF0Tracker = BasicF0Tracker<F0RTTraits>;
}

}  // namespace kestrane::signal
