/*
 * Loads a whole file into memory and decodes its little-endian header fields and float samples at
 * given byte offsets, without using the writer's own code beyond its header size. Offsets must lie
 * within the bytes read.
 */
#pragma once

#include "kestrane/recording/FloatWavWriter.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads back a float WAV file byte by byte, as the tests check what the writer put there.
struct WavFileBytes {
    std::vector<unsigned char> bytes;

    static WavFileBytes read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {})};
    }

    std::uint32_t u32(std::size_t offset) const {
        // The top byte is widened to unsigned first, since shifting it as an int could reach the
        // sign bit.
        return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
               (std::uint32_t{bytes[offset + 3]} << 24);
    }
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    std::string text(std::size_t offset) const {
        return std::string(bytes.begin() + offset, bytes.begin() + offset + 4);
    }

    std::vector<float> samples() const {
        constexpr std::size_t header = kestrane::core::floatWavHeaderSize;
        std::vector<float> values((bytes.size() - header) / 4);
        // A file with only a header has no samples to copy.
        if (!values.empty()) {
            std::memcpy(values.data(), bytes.data() + header, values.size() * 4);
        }
        return values;
    }
};
