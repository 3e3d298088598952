#pragma once

// Test signals made at test time by sox (spoken words are SpokenPhrase.hpp's). Each comes back as mono
// float samples at the rate asked for, or empty when sox is missing or fails.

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

// `sox` turns whatever `source` names (a file, or -n for a synthesised signal) into raw floats. It runs in
// repeatable mode (-R): its noise generators then start from one fixed seed, so a test hears the same noise
// on every run instead of passing or failing with the draw.
inline std::vector<float> soxToFloats(const ScratchFolder& folder, const std::string& source, int sampleRate,
                                      const std::string& effects) {
    const std::string raw = folder.file("signal-" + std::to_string(std::rand()) + ".f32");
    const std::string command = "sox -R " + source + " -t raw -e floating-point -b 32 -r " +
                                std::to_string(sampleRate) + " -c 1 '" + raw + "' " + effects + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return readRawFloats(raw);
}

// Pink noise of the given length and peak-ish amplitude (sox's synth level).
inline std::vector<float> pinkNoise(double seconds, int sampleRate, double amplitude) {
    const ScratchFolder folder;
    return soxToFloats(folder, "-n", sampleRate,
                       "synth " + std::to_string(seconds) + " pinknoise vol " + std::to_string(amplitude));
}

}  // namespace kestrane::testing
