#pragma once

#include "kestrane/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Ten seconds of synthetic speech at the given rate, as 32-bit float samples in [-1, 1]: espeak-ng speaks,
// sox resamples to mono float and pads or trims to exactly ten seconds.
inline std::vector<float> makeSpeech(int sampleRate) {
    ScratchFolder folder;
    const std::string wav = folder.file("speech.wav");
    const std::string raw = folder.file("speech.f32");
    const std::string speak = "espeak-ng -w " + wav +
                              " 'The quick brown fox jumps over the lazy dog. A voice changer turns every block of the "
                              "microphone into something new, one small piece at a time, without ever waiting.'";
    const std::string convert = "sox " + wav + " -t f32 -c 1 -r " + std::to_string(sampleRate) + " " + raw +
                                " gain -n -3 pad 0 10 trim 0 10";
    if (std::system(speak.c_str()) != 0 || std::system(convert.c_str()) != 0) {
        throw std::runtime_error("espeak-ng or sox failed");
    }
    std::ifstream file(raw, std::ios::binary);
    std::vector<float> samples(static_cast<std::size_t>(sampleRate) * 10);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (file.gcount() != static_cast<std::streamsize>(samples.size() * sizeof(float))) {
        throw std::runtime_error("speech fixture is short");
    }
    return samples;
}
