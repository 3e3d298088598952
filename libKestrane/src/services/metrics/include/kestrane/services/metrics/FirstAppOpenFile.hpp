#pragma once

#include <filesystem>

// The empty marker whose absence makes a start the first open of this profile. Failures are logged, never
// thrown: a marker that cannot be checked counts as a first open.
namespace kestrane::metrics {

bool firstAppOpenFileExists(const std::filesystem::path& path);
void createFirstAppOpenFile(const std::filesystem::path& path);

}  // namespace kestrane::metrics
