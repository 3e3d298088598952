#include "kestrane/testing/SoundFileSamples.hpp"

#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <fstream>
#include <string>

namespace kestrane::testing {

std::vector<float> rawFloatSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    return samples;
}

std::vector<float> soundFileSamples(const std::filesystem::path& soundFile, int sampleRate) {
    const ScratchFolder folder;
    const std::string raw = folder.file("samples.f32");
    if (ChildProcess::run({"sox", soundFile.string(), "-t", "f32", "-c", "1", "-r", std::to_string(sampleRate), raw}) !=
        0) {
        return {};
    }
    return rawFloatSamples(raw);
}

}  // namespace kestrane::testing
