#pragma once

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

// The voices folder of the repository the program was built from.
std::filesystem::path repositoryVoicesFolder();

}  // namespace kestrane::tools
