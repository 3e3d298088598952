#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The header of a 32-bit float WAV file whose data takes dataBytes.
inline std::string floatWavHeader(int channels, int sampleRate, std::uint32_t dataBytes) {
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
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
    return wav;
}

// A 32-bit float WAV file of interleaved samples: the exact values come back from any decoder.
inline std::string makeFloatWav(int channels, int sampleRate, const std::vector<float>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    std::string wav = floatWavHeader(channels, sampleRate, dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return wav;
}

// A float WAV file of `frames` frames of silence that takes no room on disk (the file system keeps the
// zeros sparse): a long sound made in no time.
inline void writeSilentFloatWav(const std::filesystem::path& path, int channels, int sampleRate, std::uint64_t frames) {
    const std::uint64_t dataBytes = frames * static_cast<std::uint64_t>(channels) * sizeof(float);
    const std::string header = floatWavHeader(channels, sampleRate, static_cast<std::uint32_t>(dataBytes));
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    std::filesystem::resize_file(path, header.size() + dataBytes);
}

// Writes makeFloatWav's bytes to the path, creating its folders.
inline void writeFloatWav(const std::filesystem::path& path, int channels, int sampleRate,
                          const std::vector<float>& samples) {
    std::filesystem::create_directories(path.parent_path());
    const std::string bytes = makeFloatWav(channels, sampleRate, samples);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
