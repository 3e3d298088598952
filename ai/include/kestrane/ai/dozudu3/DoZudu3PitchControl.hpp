#pragma once

#include "kestrane/neural/NetworkRandomGenerator.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrane::ai {

// A weighted running mean over a fixed history: the newest value replaces the oldest and the sums follow
// by one addition and one subtraction, so a block costs no pass over the history.
struct DoZudu3History {
    std::vector<float> values;   // oldest first
    std::vector<float> weights;  // empty: each value's weight is computed from it
    double sum = 0.0;            // Σ weight · value
    double weightSum = 0.0;      // Σ weight

    // Sums recomputed as if every entry had `weight`; stored weights are overwritten with it.
    void restart(float weight);
    // Pushes value with its weight (and removes the oldest), returns the mean. `weightOf` gives the weight
    // of a value when no weights are stored.
    float push(float value, float weight, float (*weightOf)(float));
    float newest(int back) const { return values[values.size() - 1 - static_cast<std::size_t>(back)]; }
};

// What the user's switches ask of the F0 after it has been mapped to the target speaker.
struct DoZudu3PitchSwitches {
    float transposition = 0.0f;  // octaves
    bool adaptive = true;
    bool vibrato = false;
    bool noise = false;
    bool quantise = false;
};

struct DoZudu3PitchResult {
    float f0 = 0.0f;        // octaves relative to 440 Hz
    float loudness = 0.0f;  // the control value, -1 is silence
    float estimate = 0.0f;  // the mel frame's loudness (versions 0 to 3)
};

// Turns the input F0 into the target speaker's and derives the loudness control value, by model version:
// mean matching (0, 1, 3), pass-through (2) or z-score mapping (4), then vibrato, noise and quantisation.
// Everything is sized when it is built; a block allocates nothing.
class DoZudu3PitchControl {
public:
    static constexpr int melBands = 93;
    static constexpr int loudnessHistoryLength = 500;
    static constexpr int f0HistoryLength = 300;

    // f0Means: one per speaker (at least one); loudnessMeans: none, or one per speaker, and version 4 needs
    // them. Throws std::invalid_argument naming what is missing.
    DoZudu3PitchControl(int version, int speakers, std::vector<float> f0Means, std::vector<float> loudnessMeans);

    // mel: the block's (delayed) raw mel frame, 93 dB values; loudnessInput: the (delayed) frame loudness in dB
    // (version 4); speaker: already clamped to the speakers; block: the block counter, 0 restarts the means.
    DoZudu3PitchResult step(const float* mel, float f0, float loudnessInput, int speaker,
                            const DoZudu3PitchSwitches& switches, std::uint32_t block);

    // The loudness of the mel frame in the normalised scale (-1 silence).
    float loudnessEstimate(const float* mel) const;
    // The synthesis gain that brings the speaker's loudness target to the output level.
    float outputGain(int speaker) const;

private:
    float mapMeanMatched(float f0, float estimate, int speaker, bool adaptive, bool first, float& loudness);
    float mapZScore(float f0, float loudnessInput, int speaker, std::uint32_t block, float& loudness);
    float gainRule(float target, float mean, float value);
    float meanMatchedTarget(int speaker) const;
    float applyEffects(float f0, const DoZudu3PitchSwitches& switches);

    int version_;
    std::vector<float> f0Means_, loudnessMeans_;
    std::array<float, melBands> bandOffsets_{};
    DoZudu3History loudness_, f0_;
    float gainState_ = 0.0f;
    float vibratoPhase_ = 0.0f;
    layers::NetworkRandomGenerator random_;
};

}  // namespace kestrane::ai
