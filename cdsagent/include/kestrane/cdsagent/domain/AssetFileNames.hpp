#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include <string>

namespace kestrane::cdsa::domain {

// The name of an asset's payload file in the download folder. Sounds and icons are named by their
// asset id, with the extension of the service's file name when it is a plain one ("<id>.wav"): two
// assets the service gives one file name never share a file, and no service name can reach the
// agent's own files. An ai asset keeps the service's name, by which the voices find their model files.
std::string payloadFileName(const AssetManifest& manifest);

}  // namespace kestrane::cdsa::domain
