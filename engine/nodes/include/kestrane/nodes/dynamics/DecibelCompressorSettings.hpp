#pragma once

#include "kestrane/core/TypedVariables.hpp"

#include <string_view>

namespace kestrane::core::nodes {

// The settings and gain rule that the decibel compressor and the side-chain compressor share: per-sample
// dB level, soft-knee static curve, attack/release smoothing of the gain reduction, makeup gain.
struct DecibelCompressorSettings {
    static constexpr int ratioId = 2;      // [1, 20]
    static constexpr int thresholdId = 3;  // dB, [-80, 0]
    static constexpr int attackId = 4;     // ms, [0, 300]
    static constexpr int releaseId = 5;    // ms, [0, 4000]
    static constexpr int kneeId = 6;       // percent of |threshold|, [0, 100]
    static constexpr int makeupId = 7;     // dB, [-80, 18]

    // The six settings, in the order of the Variables below; the node registers them.
    static const Setting table[6];

    explicit DecibelCompressorSettings(float sampleRate);

    // After the node stored a value by the table's rule: brings what follows from it up to date.
    void changed(int id);

    // Moves `envelopeDb` one sample on for a detector sample and answers the gain to apply.
    float gainFor(float detectorSample, float& envelopeDb) const;

    float sampleRate;
    VariableFloat ratio;
    VariableFloat threshold;
    VariableFloat attack;
    VariableFloat release;
    VariableFloat knee;
    VariableFloat makeup;
    float kneeWidthDb = 0.0f;
    float makeupLinear = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};

}  // namespace kestrane::core::nodes
