/*
 * Translates between the JSON of the bus, typed records and the JSON that controllers receive. The
 * read functions turn a catalogue or a sounds list into records, from the collection down to the
 * single asset, and throw on a wrong type, so the caller gets either a complete result or none.
 * The toControlApi functions turn those records into the entries of the voice, meme and soundboard
 * lists. Icon references and playback options also have a form for commands sent back to the bus.
 */
#include "kestrane/services/websocket/control_api/ResourceRecords.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace kestrane::ws::control_api {
namespace {

using nlohmann::json;

// A missing key or null: no value; anything else must have the type.
template <typename T>
std::optional<T> optionalMember(const json& object, const char* key) {
    if (!object.is_object())
        return object.value(key, T{});  // throws "cannot use value() with ..."
    // Null counts as missing here, whereas checkMember and the plain value() calls below throw on
    // a null member.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<T>();
}

// Reads an array member through the given reader, keeping its order. A missing key gives an empty
// list, but a null or any other type that is not an array throws, and so does an element that its
// reader rejects.
template <typename T, typename Read>
std::vector<T> listMember(const json& object, const char* key, Read read) {
    std::vector<T> list;
    const json& values = object.value(key, json::array());
    if (!values.is_array())
        values.get<std::vector<json>>();  // throws "type must be array, but is ..."
    list.reserve(values.size());
    for (const auto& value : values)
        list.push_back(read(value));
    return list;
}

// Members the lists do not show are still read, so that a reply with a wrong type anywhere is refused whole.
template <typename T>
void checkMember(const json& object, const char* key) {
    // A missing key passes; a null or a wrong type throws. The value itself is dropped.
    object.value(key, T{});
}

std::string lowered(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ResourceAsset readAsset(const json& value) {
    // Only type and url are required of an asset. The id, hash and name may be missing here;
    // findIconReference insists on them for icons alone.
    return {value.at("type").get<std::string>(), value.at("url").get<std::string>(),
            optionalMember<std::string>(value, "id"), optionalMember<std::string>(value, "hash"),
            optionalMember<std::string>(value, "name")};
}

VoiceResource readVoice(const json& value) {
    VoiceResource voice;
    voice.assets = listMember<ResourceAsset>(value, "assets", readAsset);
    checkMember<std::string>(value, "cacheStatus");
    voice.custom = value.value("custom", false);
    // Read for its type only, with the result dropped; null is accepted.
    optionalMember<std::string>(value, "description");
    voice.id = value.value("id", std::string());
    voice.locked = value.value("locked", false);
    voice.name = optionalMember<std::string>(value, "name");
    voice.tags = listMember<std::string>(value, "tags", [](const json& tag) { return tag.get<std::string>(); });
    voice.favorite = optionalMember<bool>(value, "favorite");
    return voice;
}

SoundResource readSound(const json& value) {
    SoundResource sound;
    sound.assets = listMember<ResourceAsset>(value, "assets", readAsset);
    checkMember<std::string>(value, "cacheStatus");
    sound.custom = value.value("custom", false);
    optionalMember<std::string>(value, "description");
    checkMember<double>(value, "duration");
    sound.id = value.value("id", std::string());
    sound.locked = value.value("locked", false);
    sound.name = optionalMember<std::string>(value, "name");
    // Without the key the sound keeps the default options of the record. A key that is present
    // must hold a complete object, so null throws here, unlike in readSoundsList.
    if (value.contains("options"))
        sound.options = readPlaybackOptions(value.at("options"));
    listMember<std::string>(value, "tags", [](const json& tag) { return tag.get<std::string>(); });
    return sound;
}

CollectionResource readCollection(const json& value) {
    CollectionResource collection;
    // An exception from a single voice or sound passes through and ends the reading of the whole
    // reply.
    collection.voices = listMember<VoiceResource>(value, "voices", readVoice);
    collection.sounds = listMember<SoundResource>(value, "sounds", readSound);
    collection.id = value.value("id", std::string());
    collection.name = optionalMember<std::string>(value, "name");
    collection.custom = value.value("custom", false);
    collection.locked = value.value("locked", false);
    return collection;
}

json soundboardSound(const SoundResource& sound) {
    // "enabled" is the opposite of the record's locked flag, and a missing name becomes empty
    // text.
    return {{"id", sound.id},
            {"name", sound.name.value_or("")},
            {"playbackMode", playbackModeName(sound.options.reproductionMode)},
            {"bitmapChecksum", ""},
            {"isCustom", sound.custom},
            {"enabled", !sound.locked},
            {"loop", sound.options.loop},
            {"muteOtherSounds", sound.options.muteOtherSounds},
            {"muteVoice", sound.options.muteVoice},
            {"stopOtherSounds", sound.options.stopOtherSounds},
            {"showProLogo", false}};
}

}  // namespace

SoundPlaybackOptions readPlaybackOptions(const json& options) {
    // All six members are required; there is no fallback for one that is missing, so
    // half-described options are never returned.
    SoundPlaybackOptions read;
    read.loop = options.at("loop").get<bool>();
    read.muteOtherSounds = options.at("muteOtherSounds").get<bool>();
    read.muteVoice = options.at("muteVoice").get<bool>();
    read.reproductionMode = options.at("reproductionMode").get<std::string>();
    read.stopOtherSounds = options.at("stopOtherSounds").get<bool>();
    read.volume = options.at("volume").get<double>();
    return read;
}

AllResourcesPayload readAllResources(const json& message) {
    // A message without "object" reads as a catalogue with no collections, and storing that
    // empties the lists. An "object" that is null throws instead.
    const json& object = message.value("object", json::object());
    AllResourcesPayload payload;
    payload.collections = listMember<CollectionResource>(object, "collections", readCollection);
    checkMember<std::int32_t>(object, "id");
    payload.version = optionalMember<std::string>(object, "version");
    return payload;
}

std::vector<SoundsListEntry> readSoundsList(const json& soundsList) {
    // A JSON object can be iterated too, by its member values, so anything but an array has to be
    // turned away before the loop. The get() call is there for the exception it throws.
    if (!soundsList.is_array())
        soundsList.get<std::vector<json>>();
    std::vector<SoundsListEntry> entries;
    for (const auto& value : soundsList) {
        SoundsListEntry entry;
        entry.id = value.value("id", std::string());
        // Missing or null options leave the entry without a value, and the caller decides what
        // that means. An entry without an id gets an empty one.
        if (const auto found = value.find("options"); found != value.end() && !found->is_null())
            entry.options = readPlaybackOptions(*found);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<IconReference> findIconReference(const std::vector<ResourceAsset>& assets) {
    // The first asset of type "icon" counts and later ones are ignored. No icon at all is normal
    // and gives no value, while an incomplete one throws.
    const auto icon = std::ranges::find_if(assets, [](const ResourceAsset& asset) { return asset.type == "icon"; });
    if (icon == assets.end())
        return std::nullopt;
    if (!icon->id || !icon->hash || !icon->name)
        throw std::invalid_argument("icon asset without its id, hash or name");
    return IconReference{*icon->id, *icon->hash, *icon->name};
}

std::string playbackModeName(const std::string& reproductionMode) {
    constexpr std::array<std::string_view, 5> kModes{"PlayRestart", "PlayPause", "PlayStop", "PlayOverlap",
                                                     "PlayLoopOnPress"};
    // Compares without regard to case and returns the listed spelling, so "playpause" becomes
    // "PlayPause". An unknown mode is returned as it came.
    const std::string mode = lowered(reproductionMode);
    for (const auto name : kModes)
        if (mode == lowered(std::string(name)))
            return std::string(name);
    return reproductionMode;
}

json toControlApiVoice(const VoiceResource& voice) {
    // The icon's hash serves as the bitmap checksum, which is empty for a voice without an icon.
    const auto icon = voice.assets.empty() ? std::nullopt : findIconReference(voice.assets);
    const bool isNew = std::ranges::any_of(voice.tags, [](const std::string& tag) { return lowered(tag) == "new"; });
    return {{"id", voice.id},
            {"friendlyName", voice.name.value_or("")},
            {"bitmapChecksum", icon ? icon->hash : std::string()},
            {"enabled", !voice.locked},
            {"isCustom", voice.custom},
            {"favorited", voice.favorite.value_or(false)},
            {"isNew", isNew},
            {"isPurchased", false}};
}

json toControlApiMeme(const SoundResource& sound) {
    // "FileName" holds the sound's id, and playMeme reads that member back to find the sound's
    // options. "Image" stays empty; the picture is requested separately by "memeId".
    return {{"Name", sound.name.value_or("")},
            {"FileName", sound.id},
            {"Type", playbackModeName(sound.options.reproductionMode)},
            {"Image", ""}};
}

json toControlApiSoundboard(const CollectionResource& collection) {
    // Sounds keep the order of the collection, and locked ones are included with "enabled" false.
    json sounds = json::array();
    for (const auto& sound : collection.sounds)
        sounds.push_back(soundboardSound(sound));
    return {{"id", collection.id},
            {"name", collection.name.value_or("")},
            {"isCustom", collection.custom},
            {"enabled", !collection.locked},
            {"showProLogo", false},
            {"sounds", std::move(sounds)}};
}

// The form in which getBitmap names an icon to download.
json toJson(const IconReference& icon) { return {{"id", icon.id}, {"hash", icon.hash}, {"name", icon.name}}; }

json playSoundObject(const std::string& soundId, const SoundPlaybackOptions& options) {
    // The mode goes to the bus as it was received, without the spelling change that
    // playbackModeName makes for controllers.
    return {{"id", soundId},
            {"loop", options.loop},
            {"muteOtherSounds", options.muteOtherSounds},
            {"muteVoice", options.muteVoice},
            {"reproductionMode", options.reproductionMode},
            {"stopOtherSounds", options.stopOtherSounds},
            {"volume", static_cast<double>(options.volume)}};
}

}  // namespace kestrane::ws::control_api
