#pragma once

#include "kestrane/json/Json.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::tools {

struct CatalogueEntry {
    std::string id;
    std::string type;  // "voice" or "sound"
    std::string name;
};

// Fills a content folder with what an agent needs to work without the real service: every voice
// document (*.json) of the voices folder as a voice resource with an "xml" asset, and a few generated
// sounds as sound resources with an "audio" asset; manifests under resources/, asset files under
// assets/, addressed below baseUrl. Ids follow from the names, so they stay the same from run to run.
// With oneSoundFileName, as a careless or hostile service might, every sound's asset gives the same
// file name ("tone.wav"), though each is served from its own address.
std::vector<CatalogueEntry> writeDefaultCatalogue(const std::filesystem::path& contentFolder,
                                                  const std::filesystem::path& voicesFolder, const std::string& baseUrl,
                                                  bool oneSoundFileName = false);

// A name-based identifier: the first 16 bytes of the name's digest marked as version 5, RFC 4122 variant.
std::string idFor(const std::string& name);

// The SHA-256 of the bytes in lower-case hexadecimal, as the service gives an asset's hash.
std::string sha256Hex(const std::string& bytes);

// The options a sound plays with when a command names none.
nlohmann::json defaultSoundOptions();

// The voices folder of the repository the program was built from.
std::filesystem::path repositoryVoicesFolder();

}  // namespace kestrane::tools
