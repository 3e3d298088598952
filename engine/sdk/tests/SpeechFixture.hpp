#pragma once

#include "kestrane/testing/SpokenPhrase.hpp"

#include <stdexcept>
#include <vector>

// Exactly ten seconds of synthetic speech at the given rate (espeak-ng and sox at test time).
inline std::vector<float> makeSpeech(int sampleRate) {
    std::vector<float> samples = kestrane::testing::spokenPhrase(
        "The quick brown fox jumps over the lazy dog. A voice changer turns every block of the microphone into "
        "something new, one small piece at a time, without ever waiting.",
        sampleRate, 0.0, 10.0);
    if (samples.empty()) {
        throw std::runtime_error("espeak-ng or sox failed");
    }
    samples.resize(static_cast<std::size_t>(sampleRate) * 10, 0.0f);
    return samples;
}
