/*
 * Turns sound files into mono float samples at a requested rate, by having sox or ffmpeg write raw
 * 32-bit floats into a scratch folder and reading them back. A missing prompt, or a conversion
 * that ends with an error, gives an empty vector instead of an exception, so callers have to check
 * for it.
 */
#include "kestrane/testing/SoundFileSamples.hpp"

#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <fstream>
#include <string>

namespace kestrane::testing {
namespace {

constexpr const char* promptFolder = "/usr/share/asterisk/sounds/en_US_f_Allison/";

}  // namespace

std::vector<float> rawFloatSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float sample = 0;
    // A read that gets fewer than four bytes fails, so a file of 10 bytes gives 2 samples and one
    // that cannot be opened gives none.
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

std::vector<float> recordedPrompt(const std::string& name, int sampleRate) {
    const std::string source = std::string(promptFolder) + name + ".g722";
    if (!std::filesystem::is_regular_file(source)) {
        return {};
    }
    const ScratchFolder folder;
    const std::string raw = folder.file("prompt.f32");
    if (ChildProcess::run({"ffmpeg", "-v", "error", "-f", "g722", "-i", source, "-ar", std::to_string(sampleRate),
                           "-ac", "1", "-f", "f32le", raw}) != 0) {
        return {};
    }
    return rawFloatSamples(raw);
}

}  // namespace kestrane::testing
