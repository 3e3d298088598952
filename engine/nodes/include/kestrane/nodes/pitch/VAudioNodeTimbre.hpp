#pragma once

#include "kestrane/core/FloatRing.hpp"
#include "kestrane/dsp/TimbreEngine.hpp"
#include "kestrane/dsp/TimbreRuntimeBuilder.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrane::core::nodes {

// Changes the timbre and pitch of the voice with the timbre engine (spectral analysis and resynthesis in
// frames of 256 samples). Two sample queues decouple the graph's blocks from the engine's frames: output
// starts once 512 samples have arrived, so with 256-frame blocks the first block is silent and the output
// lags the input by one block plus the engine's latency. Mono; stereo is averaged and processed as mono.
//
// The three structural settings (15 to 17) rebuild the engine's runtime: at once while the voice is built,
// and on a thread of the node's own once blocks run, the old runtime playing until the new one is ready.
class VAudioNodeTimbre : public FAudioNode {
public:
    static constexpr std::size_t fifoCapacity = 2048;
    static constexpr std::size_t startThreshold = 512;
    static constexpr std::size_t engineFrame = 256;
    // Blocks longer than this go through in slices, so that a block's output always fits the queue.
    static constexpr std::size_t sliceFrames = fifoCapacity / 2;

    static constexpr int gainId = 2;
    static constexpr int semitonesId = 3;
    static constexpr int macroPitchId = 4;
    static constexpr int followId = 5;
    static constexpr int targetCentsId = 6;
    static constexpr int macroTimbreId = 7;
    static constexpr int macroXId = 8;
    static constexpr int macroYId = 9;
    static constexpr int firstPointId = 10;  // control points 1 .. 5 are ids 10 .. 14
    static constexpr int fineAnalysisId = 15;
    static constexpr int qualityId = 16;
    static constexpr int alternativeVoicingId = 17;

    VAudioNodeTimbre();
    explicit VAudioNodeTimbre(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // The base applies the number (ranges in the settings table), then the engine follows it.
    int setParameter(int id, float value) override;

    const dsp::TimbreEngine& engine() const { return engine_; }
    // Whether the engine runs with the structural settings the node holds (false while a rebuild is on
    // its way).
    bool engineUpToDate() const;

private:
    static const Setting settings[];

    // The Variable of a setting that rebuilds the runtime (15 to 17), null for the others.
    VariableInteger* structuralSetting(int id);
    void processSlice(float* samples, std::size_t frames);
    void setControlPoints();
    void copyBandValues();
    void reconfigure();
    float pitchRatio() const;
    dsp::TimbreSetup wantedSetup() const;

    VariableFloat gain_;
    VariableFloat semitones_;
    VariableInteger macroPitch_;
    VariableInteger follow_;
    VariableFloat targetCents_;
    VariableInteger macroTimbre_;
    VariableFloat macroX_;
    VariableFloat macroY_;
    std::array<VariableFloat, dsp::TimbreEngine::controlCount> points_;
    VariableInteger fineAnalysis_;
    VariableInteger quality_;
    VariableInteger alternativeVoicing_;

    FloatRing input_;
    FloatRing output_;
    std::array<float, 2 * engineFrame> frame_{};
    std::array<float, dsp::TimbreEngine::controlCount> bandValues_{};
    dsp::TimbreEngine engine_;
    // Set by the first block: from then on setting changes arrive on the audio thread.
    bool running_ = false;
    dsp::TimbreRuntimeBuilder builder_;
};

}  // namespace kestrane::core::nodes
