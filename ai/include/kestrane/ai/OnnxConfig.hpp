#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace kestrane::ai {

// The encrypted JSON configuration beside an ONNX model: path with its extension replaced by ".dat".
// A missing file is a KsFileError naming the absolute path; malformed JSON a KsParseError.
nlohmann::json readOnnxConfigDocument(const std::filesystem::path& path);

// Reads the configuration into a family's record; the family provides
// copyOnnxConfig(const nlohmann::json&, Record&), found beside its record.
template <class Record>
void readOnnxConfig(const std::filesystem::path& path, Record& record) {
    copyOnnxConfig(readOnnxConfigDocument(path), record);
}

}  // namespace kestrane::ai
