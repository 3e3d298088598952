#include "kestrane/recording/FloatWavWriter.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <array>
#include <fstream>

namespace kestrane::core {
namespace {

constexpr const char* writeFailurePrefix = "Unable to write the recording to ";

class LittleEndianHeader {
public:
    void text(const char (&fourCharacters)[5]) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes_[size_++] = static_cast<unsigned char>(fourCharacters[i]);
        }
    }
    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }

    const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
    std::size_t size() const { return size_; }

private:
    void put(std::uint32_t value, std::size_t byteCount) {
        for (std::size_t i = 0; i < byteCount; ++i) {
            bytes_[size_++] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
        }
    }

    std::array<unsigned char, floatWavHeaderSize> bytes_{};
    std::size_t size_ = 0;
};

LittleEndianHeader makeHeader(float sampleRate, std::uint16_t channels, std::uint32_t dataSize) {
    const std::uint16_t bytesPerFrame = static_cast<std::uint16_t>(channels * 4);
    LittleEndianHeader header;
    header.text("RIFF");
    header.u32(dataSize + 48);
    header.text("WAVE");
    header.text("fmt ");
    header.u32(16);
    header.u16(3);  // IEEE floating point
    header.u16(channels);
    header.u32(static_cast<std::uint32_t>(sampleRate));
    header.u32(static_cast<std::uint32_t>(sampleRate * 4.0f * static_cast<float>(channels)));
    header.u16(bytesPerFrame);
    header.u16(32);
    header.text("fact");
    header.u32(4);
    header.u32(dataSize / bytesPerFrame);
    header.text("data");
    header.u32(dataSize);
    return header;
}

[[noreturn]] void failWrite(const std::string& path) {
    throw exceptions::FileWriteException(writeFailurePrefix + path);
}

}  // namespace

void writeFloatWav(const std::string& path, float sampleRate, std::uint16_t channels,
                   const std::vector<std::span<const float>>& pieces) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        EngineLog::error("couldn't open wav file [" + path + "]");
        failWrite(path);
    }
    std::uint64_t samples = 0;
    for (const auto& piece : pieces) {
        samples += piece.size();
    }
    const LittleEndianHeader header = makeHeader(sampleRate, channels, static_cast<std::uint32_t>(samples * sizeof(float)));
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (const auto& piece : pieces) {
        file.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size_bytes()));
    }
    file.close();
    if (file.fail()) {
        failWrite(path);
    }
}

}  // namespace kestrane::core
