#pragma once

#include "kestrane/json/Json.hpp"

#include <optional>
#include <string>
#include <vector>

// The content records the control API reads from the bus and the small records it writes to controllers.
// Reading uses the JSON library's own errors: a missing required key, a value of the wrong type.
namespace kestrane::ws::control_api {

struct SoundPlaybackOptions {
    std::string reproductionMode;
    double volume = 0;
    bool loop = false;
    bool muteOtherSounds = false;
    bool muteVoice = false;
    bool stopOtherSounds = false;
};

struct ResourceAsset {
    std::string type;
    std::string url;
    std::optional<std::string> id;
    std::optional<std::string> hash;
    std::optional<std::string> name;
};

struct VoiceResource {
    std::vector<ResourceAsset> assets;
    bool custom = false;
    std::string id;
    bool locked = false;
    std::optional<std::string> name;
    std::vector<std::string> tags;
    std::optional<bool> favorite;
};

struct SoundResource {
    std::vector<ResourceAsset> assets;
    bool custom = false;
    std::string id;
    bool locked = false;
    std::optional<std::string> name;
    SoundPlaybackOptions options;
};

struct CollectionResource {
    std::vector<VoiceResource> voices;
    std::vector<SoundResource> sounds;
    std::string id;
    std::optional<std::string> name;
    bool custom = false;
    bool locked = false;
};

struct AllResourcesPayload {
    std::vector<CollectionResource> collections;
    std::optional<std::string> version;
};

// One entry of the user settings' "soundsList": the options the user gave a sound.
struct SoundsListEntry {
    std::string id;
    std::optional<SoundPlaybackOptions> options;
};

struct IconReference {
    std::string id;
    std::string hash;
    std::string name;
};

// The whole "GetAllResources" bus message (its "object"; a message without one reads as empty).
AllResourcesPayload readAllResources(const nlohmann::json& message);
std::vector<SoundsListEntry> readSoundsList(const nlohmann::json& soundsList);
SoundPlaybackOptions readPlaybackOptions(const nlohmann::json& options);

// The first asset of type "icon"; one that lacks its id, hash or name fails the conversion.
std::optional<IconReference> findIconReference(const std::vector<ResourceAsset>& assets);
// The mode's canonical spelling when it names one of the five modes (any letter case), else the text as is.
std::string playbackModeName(const std::string& reproductionMode);

nlohmann::json toControlApiVoice(const VoiceResource& voice);
nlohmann::json toControlApiMeme(const SoundResource& sound);
// A collection's soundboard with the sounds it holds.
nlohmann::json toControlApiSoundboard(const CollectionResource& collection);

nlohmann::json toJson(const IconReference& icon);
// The play command's "object" for one sound.
nlohmann::json playSoundObject(const std::string& soundId, const SoundPlaybackOptions& options);

}  // namespace kestrane::ws::control_api
