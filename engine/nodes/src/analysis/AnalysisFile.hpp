#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::core::nodes {

// Where the analysis nodes save the statistics of a record name: the "analysis" folder of the user's
// data folder, the record name and ".txt". Empty when there is no user data folder, or when the name is
// not a plain file name of letters, digits and underscores (so no name reaches outside the folder).
std::optional<std::filesystem::path> analysisFilePath(std::string_view recordName);

// Writes the values as one line without line end: a double quote, the numbers in their shortest
// six-digit form separated by commas, a double quote; the folder is created when missing. Nothing is
// reported when the file cannot be written (a node saves from its destructor).
void saveAnalysisFile(std::string_view recordName, std::span<const float> values);

}  // namespace kestrane::core::nodes
