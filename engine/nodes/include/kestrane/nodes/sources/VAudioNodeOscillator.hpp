#pragma once

#include "kestrane/dsp/WaveformSource.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Replaces the block with a waveform or a noise colour. A change of amplitude, frequency, phase or waveform
// crossfades from the old to the new signal over the crossfade time; changes that arrive during a crossfade
// wait (one per kind, the latest wins) and start the next one. A sine's frequency changes at once, with its
// phase adjusted so that the wave goes on without a step.
class VAudioNodeOscillator : public FAudioNode {
public:
    static constexpr int amplitudeId = 2;
    static constexpr int frequencyId = 3;
    static constexpr int phaseId = 4;
    static constexpr int waveformId = 5;
    static constexpr int crossfadeTimeId = 6;
    static constexpr int rectificationId = 7;
    static constexpr int seedId = 8;

    VAudioNodeOscillator();
    explicit VAudioNodeOscillator(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 amplitude [0, 1]; 3 frequency [1, 20000] Hz; 4 phase [0, 2 pi]; 5 waveform 0..6 (dsp::Waveform);
    // 6 crossfade time [0, 200] ms; 7 rectification 0 none, 1 half-wave, 2 full-wave; 8 noise seed.
    int setParameter(int id, float value) override;
    // 5 only: the waveform number as text (not a number: 0).
    int setParameterString(int id, std::string_view text) override;
    bool isRandom() const override;

private:
    static const Setting settings[];
    // One value of each kind that the crossfade moves between.
    struct Shape {
        float amplitude;
        float frequency;
        float phase;
        int waveform;
    };
    enum Kind { AmplitudeKind, FrequencyKind, PhaseKind, WaveformKind, KindCount };

    float sampleOf(const Shape& shape, double time);
    // The next sample of a crossfade in progress, blended with `current` (the old shape's sample).
    float crossfadeSample(float current, bool rising);
    void requestChange(Kind kind, float value);
    void finishCrossfade();

    VariableFloat amplitude_;
    VariableFloat frequency_;
    VariableFloat phase_;
    VariableInteger waveform_;
    VariableFloat crossfadeTime_;
    VariableInteger rectification_;
    VariableInteger seed_;

    dsp::WaveformSource source_;
    Shape current_;
    Shape next_;
    bool pending_[KindCount] = {};
    float queued_[KindCount] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool crossfading_ = false;
    float gain_ = 1.0f;
    float gainStep_ = 2.0f;
    double time_ = 0.0;
    double timeStep_;
};

}  // namespace kestrane::core::nodes
