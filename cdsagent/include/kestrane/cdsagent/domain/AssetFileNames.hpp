#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include <filesystem>
#include <string>

namespace kestrane::cdsa::domain {

// The name of an asset's payload file in the download folder. Sounds and icons are named by their
// asset id, with the extension of the service's file name when it is a plain one ("<id>.wav"): two
// assets the service gives one file name never share a file, and no service name can reach the
// agent's own files. An ai asset keeps the service's name, by which the voices find their model files.
std::string payloadFileName(const AssetManifest& manifest);

// The name by which the asset's file is found in the download folder, for those who open it there (the
// window's pictures, the controllers' icons, the audio agent's sounds): its payload file's name once that
// is a file of the folder, the service's name until then.
std::string storedFileName(const AssetManifest& manifest, const std::filesystem::path& downloadFolder);

}  // namespace kestrane::cdsa::domain
