#pragma once

#include "kestrane/dsp/WaveformSource.hpp"
#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// A seven-waveform oscillator sampled once per sub-block: amplitude (id 2), frequency (id 3), phase (id 4)
// and waveform (id 5: square, triangle, sine, sawtooth, white, pink, brown noise) change through a
// crossfade of the crossfade time (id 6, ms); a sine frequency change instead continues the wave at the
// same angle. Changes requested while one runs wait their turn, one per kind. Rectification (id 7) drops
// or folds negative values; the seed (id 8) restarts the noise.
class VAudioParamOscillator : public FAudioParam {
public:
    explicit VAudioParamOscillator(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    int setParameterString(int id, std::string_view text) override;
    bool isRandom() const override { return true; }
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;
    void update() override;

private:
    enum Kind { Amplitude = 0, Frequency, Phase, Waveform, None };

    void request(Kind kind, float value);
    float sample(float amplitude, float frequency, float phase, int waveform, double time);
    // The new waveform's sample for the pending change; may adjust the phase of a sine frequency change.
    float pendingSample(float current, bool rising);
    void endTransition();

    VariableFloat amplitude_;
    VariableFloat frequency_;
    VariableFloat phase_;
    VariableFloat crossfade_;
    VariableInteger rectification_;
    VariableInteger waveform_;
    VariableInteger seed_;

    dsp::WaveformSource source_;
    double time_ = 0.0;
    double framePeriod_;
    int currentWaveform_;
    int currentRectification_ = 0;

    bool active_ = false;
    Kind pending_ = None;
    float pendingValues_[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // by Kind
    float queued_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};     // by Kind; below 0 means none
    float gain_ = 1.0f;
    float gainStep_ = 2.0f;
};

}  // namespace kestrane::core::parameters
