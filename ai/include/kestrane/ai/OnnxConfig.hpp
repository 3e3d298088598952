#pragma once

#include "kestrane/json/Json.hpp"

#include <filesystem>
#include <string_view>

namespace kestrane::ai {

// The encrypted JSON configuration beside an ONNX model: the file the descriptor names inside the voice's
// folder, with its extension replaced by ".dat". Both names are checked like every file a voice names
// (nothing outside the folder, not even through a symbolic link; IncorrectFormatException). A missing file is
// a KsFileError naming the absolute path; malformed JSON a KsParseError.
nlohmann::json readOnnxConfigDocument(const std::filesystem::path& folder, std::string_view descriptor);

// Reads the configuration into a family's record; the family provides
// copyOnnxConfig(const nlohmann::json&, Record&), found beside its record.
template <class Record>
void readOnnxConfig(const std::filesystem::path& folder, std::string_view descriptor, Record& record) {
    copyOnnxConfig(readOnnxConfigDocument(folder, descriptor), record);
}

}  // namespace kestrane::ai
