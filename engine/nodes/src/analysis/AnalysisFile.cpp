#include "analysis/AnalysisFile.hpp"

#include "kestrane/core/UserDataFolder.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace kestrane::core::nodes {
namespace {

bool isPlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

std::optional<std::filesystem::path> analysisFilePath(std::string_view recordName) {
    const auto folder = userDataFolder();
    if (!folder || !isPlainName(recordName)) {
        return std::nullopt;
    }
    return *folder / "analysis" / (std::string(recordName) + ".txt");
}

void saveAnalysisFile(std::string_view recordName, std::span<const float> values) {
    const auto path = analysisFilePath(recordName);
    if (!path) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return;
    }
    std::string line = "\"";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        const auto written = std::to_chars(number, number + sizeof number, values[i], std::chars_format::general, 6);
        line.append(i == 0 ? "" : ",").append(number, written.ptr);
    }
    line += '"';
    file << line;
}

}  // namespace kestrane::core::nodes
