#pragma once

#include "StandInContentService.hpp"

#include <filesystem>
#include <mutex>
#include <string>

namespace kestrane::tools {

// The user's own sounds and voices on the stand-in service, kept in the content folder as the catalogue's
// resources are. Sounds: one custom collection ("My sounds", empty at start) into which
//   POST   /v1/content/collections/custom/<collection>/sounds      {name, description, duration, filename, hash}
// creates a custom sound whose audio asset is the named local file, not yet uploaded (answer {"id"});
//   POST   /v1/content/sounds/custom/<sound>/audio                  form file "file"
// takes the sound's audio, served from then on under assets/, and marks the asset as synchronized;
//   POST   /v1/content/sounds/custom/<sound>                        form "name", "description", file "icon"
// renames the sound and gives it the icon; and
//   DELETE /v1/content/collections/custom/<collection>/resources/<sound>
// takes the sound out of the collection and removes it. Voices: custom voices made from catalogue voices, of
// which
//   POST   /v1/content/voices/custom/<voice>                        form "name", "parameters", file "icon"
// renames one (when the form names it) and gives it the icon (when it has one). Malformed requests are
// answered 400 or 422 with a "description", unknown ids 404; files are bounded in size and named by plain
// file names only.
class StandInCustomContent {
public:
    static constexpr std::size_t kMaxFileBytes = 64U << 20;
    static constexpr std::size_t kMaxNameChars = 200;

    // Writes the collection's manifest and sets the routes; before the server starts.
    StandInCustomContent(StandInContentService& server, std::filesystem::path contentFolder);

    const std::string& collectionId() const { return collectionId_; }
    // A custom voice of the user's named `name`, made from the catalogue's voice `parentId` (its manifest
    // must be there); returns its id, which follows from the name.
    std::string addCustomVoice(const std::string& parentId, const std::string& name);

private:
    ScriptedResponse create(const RecordedRequest& request);
    ScriptedResponse upload(const RecordedRequest& request);
    ScriptedResponse update(const RecordedRequest& request);
    ScriptedResponse remove(const RecordedRequest& request);
    ScriptedResponse updateVoice(const RecordedRequest& request);

    StandInContentService& server_;
    std::filesystem::path folder_;
    std::string collectionId_;
    // The routes run on the server's threads; each changes manifests under this lock.
    std::mutex mutex_;
};

}  // namespace kestrane::tools
