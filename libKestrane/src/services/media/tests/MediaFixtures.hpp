#pragma once

#include "QtTestLoop.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

inline void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrane::mediatest
