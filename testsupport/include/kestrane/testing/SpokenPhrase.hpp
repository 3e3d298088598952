#pragma once

#include "kestrane/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestrane::testing {

// Mono float samples of espeak-ng speaking `text` at `sampleRate`, with `leadingSeconds` of silence
// before and `trailingSeconds` after, in espeak-ng's voice `speaker` (its default, a male voice, when
// empty; "en+f3" is a female one); empty when espeak-ng or sox is missing.
inline std::vector<float> spokenPhrase(const std::string& text, int sampleRate, double leadingSeconds,
                                       double trailingSeconds, const std::string& speaker = {}) {
    ScratchFolder folder;
    const std::string wav = folder.file("speech.wav");
    const std::string raw = folder.file("speech.raw");
    const std::string voice = speaker.empty() ? std::string() : "-v '" + speaker + "' ";
    const std::string command = "espeak-ng " + voice + "-w '" + wav + "' '" + text + "' && sox '" + wav +
                                "' -t raw -e floating-point -b 32 -c 1 '" + raw + "' rate " +
                                std::to_string(sampleRate) + " pad " + std::to_string(leadingSeconds) + " " +
                                std::to_string(trailingSeconds);
    std::vector<float> samples;
    if (std::system(command.c_str()) != 0) {
        return samples;
    }
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    samples.resize(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

}  // namespace kestrane::testing
