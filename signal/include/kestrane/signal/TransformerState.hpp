#pragma once

#include "kestrane/signal/EnvelopeSmoother.hpp"
#include "kestrane/signal/FrameCollection.hpp"
#include "kestrane/signal/FramePool.hpp"
#include "kestrane/signal/PackedRealFft.hpp"
#include "kestrane/signal/PolyphaseInterpolator.hpp"
#include "kestrane/signal/PulsePhaseTracker.hpp"
#include "kestrane/signal/RegionListSet.hpp"
#include "kestrane/signal/SineSynthesis.hpp"
#include "kestrane/signal/SmsRegionAnalysis.hpp"
#include "kestrane/signal/Transformer.hpp"
#include "kestrane/signal/TransformerVoice.hpp"

#include <array>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace kestrane::signal {

// The running half of the spectral voice transformer: the analysis of the input voice, the store of
// pitch-synchronous harmonic frames, up to 20 output voices with their controls, frame stores and output
// rings, and the work buffers of the harmonic analysis. Its parameters live in a parameter set it points to.
// Everything is allocated by the constructor (off the audio thread); running stages draw frames from pools
// that the trimming of the stores refills.
class TransformerState {
public:
    using Parameters = LuTransRT::CTransformer;
    using Frame = LuTransRT::CSMSFrame;
    using Collection = LuTransRT::CSMSFrameCollection;

    static constexpr int mostVoices = 20;
    static constexpr int historyLength = 25;
    static constexpr int trimStep = 20;
    static constexpr int trimThreshold = 200;
    static constexpr int mostHarmonics = 1000;
    static constexpr int synthesisHop = 256;
    static constexpr int interpolatorTaps = 16;
    static constexpr float lowPitchMarginForAnalysis = 1.1f;  // analysis frames below 1.1 × lowest pitch are unvoiced
    static constexpr int fallbackPeriod = 256;                // samples a frame without pitch stands for
    static constexpr float repeatedSourceMarker = -123.0f;    // an output frame that repeats its source frame
    static constexpr double fullTurn = 2.0 * std::numbers::pi;
    static constexpr std::uint8_t harmonicWindowType = 14;  // rectangular: one period, folded

    static bool voiced(const Frame& frame) {
        return (frame.flags & frameBits::pitch) != 0 && frame.pitch != noPitch;
    }  // samples between synthesis frames where the input has no pitch

    // Sets the parameter set's time mode to timed and its low-latency switch (parameter 134) for mode 2.
    // `shared` receives a region list holding the synthesis frame store. Voices are limited to 0 .. 20.
    TransformerState(float sampleRate, Parameters& parameters, RegionListSet& shared, int voices, int mode);
    TransformerState(const TransformerState&) = delete;
    TransformerState& operator=(const TransformerState&) = delete;

    // How far the output lags the input, in seconds.
    float latencySeconds() const;
    // Keeps the analysis store, the synthesis frame store and every voice's output store from growing
    // without bound: each trim hands the 20 oldest frames back and lowers the indices that point past them.
    void trimFrameStores();
    // The pitch-synchronous harmonic analysis of every new analysis frame with a pitch, the pitch and level
    // histories and the smoothing of pulse phases.
    void analyseNewFrames();
    // Places synthesis frames in the shared frame store: on the pitch marks of voiced input, one period
    // apart, and one hop apart elsewhere.
    void scheduleSynthesisFrames();
    // Both stages, once per analysis pass.
    void prepareSynthesisFrames();
    // The harmonics of every synthesis frame whose look-ahead has arrived: one period (or, unvoiced, one
    // fallback stretch) of the input around the frame, folded so that bin k is harmonic k. Silence gives
    // -200 dB harmonics and no pitch.
    void analyseSynthesisFrames();
    // Turns the voice's output frames that are due into sound in its output ring: levels smoothed across
    // neighbouring frames, phases shaped round a minimum-phase envelope, then one grain per frame
    // overlap-added at the frame's time.
    void renderVoice(int voice);
    // Turns the voice's next source frames into output frames: one per output period at the voice's pitch
    // ratio, levels following the source's spectral envelope, phases carrying the source's.
    void transformVoice(int voice);
    // One block: `count` input samples (library scale, or none at the end of input) through analysis,
    // frame preparation, every sounding voice and their mixing into the two output channels. Until the
    // latency has passed the output is silence. With `oneBlock` each voice gives at most one block.
    void process(const float* input, float* left, float* right, int count, bool oneBlock);
    // The interpolator table every transformer of the process reads; built once, on first use.
    static const PolyphaseInterpolator& sharedInterpolator();

    int voiceCount() const { return static_cast<int>(voices_.size()); }
    int mode() const { return mode_; }
    float sampleRate() const { return sampleRate_; }
    float lowestPitch() const { return lowestPitch_; }
    int periodLimit() const { return periodLimit_; }
    int foldLength() const { return foldLength_; }
    int lookaheadFrames() const { return lookaheadFrames_; }
    VoiceControls& controls(int voice) { return voices_[voice]->controls; }
    const VoiceControls& controls(int voice) const { return voices_[voice]->controls; }
    VoiceTrack& track(int voice) { return voices_[voice]->track; }
    VoiceOutputRing& outputRing(int voice) { return *voices_[voice]->ring; }
    SmsRegionAnalysis& analysis() { return *analysis_; }
    Collection& analysisFrames() { return *analysis_->collection(); }
    Collection& synthesisFrames() { return *synthesisFrames_; }
    std::span<const float> pitchHistory() const { return pitchHistory_; }

    // Where the stages stand in the stores; trimming lowers them with the stores.
    struct Progress {
        int harmonicInput = 0;    // next analysis frame of the harmonic stage
        int schedulingInput = 0;  // next analysis frame of the synthesis scheduling
        double synthesisPosition = 0.0;
        int voicedRun = 0;
        int harmonicOutput = 0;  // next synthesis frame of the harmonic analysis of synthesis frames
        int lastFrameStart = 0;  // sample of the last synthesis frame analysed
        float lastHop = 0.0f;
    };
    Progress progress;

private:
    struct Voice {
        VoiceControls controls;
        VoiceTrack track;
        std::unique_ptr<VoiceOutputRing> ring;
        // The working frame gets the pool frames' room too: it takes copies of them while the voice sounds,
        // and a copy must not allocate on the audio thread (a state is built before it plays).
        explicit Voice(int partials) : pool(trimThreshold + 2 * trimStep, partials) {
            working.allocatePartials(partials, frameBits::partials, false);
            working.allocate(frameBits::descriptor, 0, false);
            working.flags &= ~(frameBits::partials | frameBits::descriptor);
        }
        BasicFramePool<TransRTTraits> pool;
        BasicSineSynthesis<TransRTTraits> synthesis;
        std::vector<float> previousEnvelope;  // first entry emptyEnvelope while there is none
        Frame working;                        // the voiced frame as the grain synthesis changes it
    };

    void analyseHarmonics(Frame& frame);
    void resampleOnePeriod(double start, double step, int count);
    // Takes the mean off the first `length` fold values and leaves their spectrum, scaled by 2/length, in the
    // transform buffer; returns the mean.
    float transformFold(int length);
    void smoothPulsePhases(int index);
    // Levels across neighbours, the minimum-phase envelope and the phases of a voiced output frame.
    void shapeVoicedFrame(Voice& voice, int index);
    void renderGrain(Voice& voice, const Frame& current, const Frame& previous, const Frame& next, Frame& working);
    float nextNoise();
    // Builds the tables every transformer of the process shares, so that no block builds them.
    static void prepareSharedTables();
    // A voice sounding again starts where voice 0 stands, its ring silent up to voice 0's write position.
    void resumeVoice(Voice& voice);
    void ensureSpectralEnvelope(Frame& frame) const;
    // Partials (and envelope points) a frame can need: they stay below half the longest period, that of the
    // lowest pitch. Pools and curves keep that much room, so reused frames allocate nothing.
    static int partialReserve(float sampleRate, float lowestPitch) {
        return std::min(static_cast<int>(sampleRate / std::max(lowestPitch, 1.0f)) / 2 + 2, mostHarmonics + 1);
    }
    int envelopePointReserve() const { return partialReserve(sampleRate_, lowestPitch_); }
    // Isolated level dips (30 dB below a neighbouring harmonic) of new voiced frames, from `from` on.
    void repairLevelDips(int from);
    int chooseSourcePartial(const Frame& source, Frame* next, double weight, double warpRatio, float ratio,
                            int harmonic, float residual);
    void shapeHarmonics(int voice, Frame& source, Frame* next, double weight, float ratio, Frame& output);
    void borrowUnvoicedPhases(int voice, Frame& output);
    void carryPhaseResiduals(int voice, int allocated, Frame& output);
    void whisper(bool harmonicSeries, Frame& output);
    // A uniform value in [0, 1] from the state's own generator (vibrato jitter, whisper).
    float uniform();
    // The working ratio of a voice for the next source frame: pitch ratio, lock, smoothing and vibrato.
    float ratioBeforeFrame(int voice, const Frame& source);
    // The output frame's pitch and descriptor, the clamps, scale snapping and harmony, and the final ratio.
    float ratioForFrame(int voice, const Frame& source, const Frame* next, double weight, float ratio, Frame& output);

    Parameters& parameters_;
    int mode_;
    float sampleRate_;
    float lowestPitch_;
    int periodLimit_;
    int lookaheadFrames_;
    int foldLength_;

    std::unique_ptr<SmsRegionAnalysis> analysis_;
    RegionListSet ownLists_;
    RegionListSet voiceLists_;
    Collection* synthesisFrames_ = nullptr;
    BasicFramePool<TransRTTraits> synthesisPool_;
    std::vector<std::unique_ptr<Voice>> voices_;

    std::vector<float> fold_;
    std::vector<float> segment_;
    std::vector<float> wrapScratch_;
    std::vector<float> transform_;
    SplitRadixPackedFft fft_;
    PulsePhaseTracker pulsePhase_;
    EnvelopeSmoother smoother_;
    std::array<float, 256> boundedInput_{};
    std::vector<float> envelope_;
    std::vector<float> grain_;
    std::vector<float> noise_;
    int noiseIndex_ = 0;
    std::array<const Frame*, 2> rememberedPair_{};  // partner and current frame of the last phase decision
    std::array<int, mostHarmonics> partialMap_{};
    std::minstd_rand random_{0x7e1b};
    float lastPulsePhase_ = 0.0f;
    int voicedFrames_ = 0;
    std::array<float, historyLength> pitchHistory_{};
    std::array<float, historyLength> levelHistory_{};
};

namespace LuTransRT {
using CTransformerState = TransformerState;
}

}  // namespace kestrane::signal
