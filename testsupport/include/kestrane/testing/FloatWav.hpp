#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A 32-bit float WAV file of interleaved samples: the exact values come back from any decoder.
inline std::string makeFloatWav(int channels, int sampleRate, const std::vector<float>& samples) {
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    wav += "RIFF";
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(3, 2);  // IEEE float
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(sampleRate), 4);
    put(static_cast<std::uint32_t>(sampleRate * channels * 4), 4);
    put(static_cast<std::uint32_t>(channels * 4), 2);
    put(32, 2);
    wav += "data";
    put(dataBytes, 4);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return wav;
}

// Writes makeFloatWav's bytes to the path, creating its folders.
inline void writeFloatWav(const std::filesystem::path& path, int channels, int sampleRate, const std::vector<float>& samples) {
    std::filesystem::create_directories(path.parent_path());
    const std::string bytes = makeFloatWav(channels, sampleRate, samples);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
