#pragma once

#include "QtTestLoop.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::mediatest {

// Runs a fixture-making tool (sox, lame) and fails the test when it does not succeed.
inline void make(const std::vector<std::string>& arguments) {
    ASSERT_EQ(testing::ChildProcess::run(arguments), 0) << arguments.front() << " " << arguments.back();
}

// The SHA-256 of a file as sha256sum prints it.
inline std::string sha256sum(const std::filesystem::path& file) {
    const auto listing = std::filesystem::path(file.string() + ".sha256");
    if (testing::ChildProcess::run({"sha256sum", file.string()}, listing) != 0)
        return {};
    std::ifstream in(listing);
    std::string digest;
    in >> digest;
    std::filesystem::remove(listing);
    return digest;
}

// What a sound file holds, as libsndfile reads it.
struct Decoded {
    int rate = 0;
    int channels = 0;
    sf_count_t frames = 0;
    int format = 0;
    bool hasTitle = false;
};

inline std::optional<Decoded> decode(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (!handle)
        return std::nullopt;
    Decoded decoded{info.samplerate, info.channels, 0, info.format, sf_get_string(handle, SF_STR_TITLE) != nullptr};
    // Counted by reading, not from the header, so that a short stream shows.
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t read; (read = sf_readf_float(handle, block.data(), 4096)) > 0;)
        decoded.frames += read;
    sf_close(handle);
    return decoded;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrane::mediatest
