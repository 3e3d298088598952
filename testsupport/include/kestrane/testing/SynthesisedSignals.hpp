#pragma once

// Test signals made at test time by the speech synthesiser and sox: spoken words, pink noise. Each comes
// back as mono float samples at the rate asked for, or empty when the tool is missing or fails.

#include "kestrane/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestrane::testing {

inline std::vector<float> readRawFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::vector<float> samples(in ? static_cast<std::size_t>(in.tellg()) / sizeof(float) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

// `sox` turns whatever `source` names (a file, or -n for a synthesised signal) into raw floats.
inline std::vector<float> soxToFloats(const ScratchFolder& folder, const std::string& source, int sampleRate,
                                      const std::string& effects) {
    const std::string raw = folder.file("signal-" + std::to_string(std::rand()) + ".f32");
    const std::string command = "sox " + source + " -t raw -e floating-point -b 32 -r " + std::to_string(sampleRate) +
                                " -c 1 '" + raw + "' " + effects + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return readRawFloats(raw);
}

// Spoken words, padded with the given seconds of digital silence before and after.
inline std::vector<float> spokenWords(const std::string& words, int sampleRate, double leadingSilence, double trailingSilence) {
    const ScratchFolder folder;
    const std::string wav = folder.file("speech.wav");
    if (std::system(("espeak-ng -w '" + wav + "' '" + words + "' 2>/dev/null").c_str()) != 0) {
        return {};
    }
    return soxToFloats(folder, "'" + wav + "'", sampleRate,
                       "pad " + std::to_string(leadingSilence) + " " + std::to_string(trailingSilence));
}

// Pink noise of the given length and peak-ish amplitude (sox's synth level).
inline std::vector<float> pinkNoise(double seconds, int sampleRate, double amplitude) {
    const ScratchFolder folder;
    return soxToFloats(folder, "-n", sampleRate,
                       "synth " + std::to_string(seconds) + " pinknoise vol " + std::to_string(amplitude));
}

}  // namespace kestrane::testing
