#pragma once

#include "kestrane/cdsagent/domain/ContentJson.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"

#include <optional>
#include <string>
#include <vector>

// The user's changes to custom content, favourites and community content as the handlers hand them to
// the resource datasource. File names are names in the download folder.
namespace kestrane::cdsa::domain {

struct CustomSoundRequest {
    Guid collectionId;
    std::string name;
    std::string description;
    CustomSoundAudio audio;
};

struct CustomSoundUpdate {
    Guid resourceId;
    std::string name;
    std::string description;
    std::string icon;  // empty: no icon
};

struct CustomVoiceRequest {
    Guid voiceParentId;
    std::string name;
    std::optional<std::vector<CustomVoiceParameter>> parameters;
    std::optional<std::string> icon;
};

struct CustomVoiceUpdate {
    Guid resourceId;
    std::optional<std::string> name;
    std::optional<std::vector<CustomVoiceParameter>> parameters;
    std::optional<std::string> icon;
};

struct VoiceParametersChange {
    Guid resourceId;
    std::vector<CustomVoiceParameter> parameters;
};

struct CommunitySoundToCollectionRequest {
    Guid resourceId;
    Guid collectionId;
};

}  // namespace kestrane::cdsa::domain
