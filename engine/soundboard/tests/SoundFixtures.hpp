#pragma once

// Sound fixtures (tests/make_sound_fixtures.sh: one sox source and its encodings) and small helpers
// the sound-file tests share.

#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/testing/FloatWav.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrane::soundboard::testing {

#ifdef KESTRANE_SOUND_FIXTURES
// The fixtures a build step made from tests/make_sound_fixtures.sh (one second long); read only.
inline std::filesystem::path soundFixtureFolder() { return KESTRANE_SOUND_FIXTURES; }
#endif

// A folder of this test program's own, removed at its end.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() / ("kestrane-sound-test-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Byte i XOR key[i mod key length], as the content service obfuscates files.
inline std::string obfuscate(std::string bytes, std::string_view key) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

// An engine stand-in: a processing rate and the entries of a voice package being loaded.
class FakeAudioFileContext : public AudioFileContext {
public:
    explicit FakeAudioFileContext(float sampleRate) : sampleRate_(sampleRate) {}

    std::string_view readContent(std::string_view path) override {
        const auto found = package.find(std::string(path));
        return found == package.end() ? std::string_view() : std::string_view(found->second);
    }
    float getSampleRate() const override { return sampleRate_; }

    std::map<std::string, std::string> package;

private:
    float sampleRate_;
};

// Signal-to-error ratio in dB of `decoded` against `reference`, over their common length.
inline double signalToErrorDb(const std::vector<float>& reference, const std::vector<float>& decoded) {
    const std::size_t count = std::min(reference.size(), decoded.size());
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double difference = static_cast<double>(reference[i]) - decoded[i];
        error += difference * difference;
    }
    return error == 0.0 ? 200.0 : 10.0 * std::log10(signal / error);
}

}  // namespace kestrane::soundboard::testing
