/*
 * Keeps the voices, memes and soundboards that controllers can list, together with the icon
 * references and playback options that other requests look up. A catalogue from the bus is parsed
 * and converted aside, then stored and pushed as three lists; a settings update changes the
 * playback options only. The getVoices, getMemes and getAllSoundboard handlers answer from the
 * stored lists, using the same reply builders as the pushes. Before the first catalogue they
 * answer with whatever the members hold initially.
 */
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

namespace kestrane::ws::control_api {
namespace {

using nlohmann::json;

// The match is exact and case-sensitive, unlike the "new" tag in toControlApiVoice.
bool hasTag(const VoiceResource& voice, std::string_view tag) {
    return std::ranges::find(voice.tags, tag) != voice.tags.end();
}

// Everything one rebuild produces, made aside so that a reply that fails half way changes nothing.
struct Catalogue {
    json voices = json::array();
    json memes = json::array();
    json soundboards = json::array();
    std::map<std::string, IconReference> icons;
    std::map<std::string, SoundPlaybackOptions> options;
};

Catalogue buildCatalogue(const AllResourcesPayload& payload) {
    // An icon asset without its id, hash or name makes findIconReference throw, which gives up the
    // whole rebuild and not just that resource.
    Catalogue catalogue;
    std::unordered_set<std::string> seenVoices;
    for (const auto& collection : payload.collections) {
        for (const auto& voice : collection.voices) {
            // Tested before the id is noted as seen, so a skipped voice does not block an untagged
            // one with the same id in a later collection.
            if (hasTag(voice, "prismary")) {
                spdlog::debug("ControlApiService::onGetAllResourcesResponse(): Skipping prismary tagged voice [{}]",
                              voice.id);
                continue;
            }
            // A voice that sits in several collections is listed once, from the first of them.
            if (!seenVoices.insert(voice.id).second) {
                spdlog::debug("ControlApiService::onGetAllResourcesResponse(): Already processed voice [{}]", voice.id);
                continue;
            }
            catalogue.voices.push_back(toControlApiVoice(voice));
            if (const auto icon = findIconReference(voice.assets))
                catalogue.icons[voice.id] = *icon;
        }
        // Sounds are not filtered for duplicates: one that sits in two collections appears twice
        // among the memes, and the options and icon read last are kept. A collection without
        // sounds yields no soundboard.
        for (const auto& sound : collection.sounds) {
            catalogue.memes.push_back(toControlApiMeme(sound));
            catalogue.options[sound.id] = sound.options;
            if (const auto icon = findIconReference(sound.assets))
                catalogue.icons[sound.id] = *icon;
        }
        if (!collection.sounds.empty())
            catalogue.soundboards.push_back(toControlApiSoundboard(collection));
    }
    return catalogue;
}

}  // namespace

void ControlApiDataRequester::onGetAllResourcesResponse(nlohmann::json payload) {
    try {
        // Both steps that can reject the reply run before the first member is assigned, so after
        // an error in them controllers keep seeing the previous lists.
        const auto resources = readAllResources(payload);
        auto catalogue = buildCatalogue(resources);
        resourcesVersion_ = resources.version.value_or("");
        voices_ = std::move(catalogue.voices);
        memes_ = std::move(catalogue.memes);
        soundboards_ = std::move(catalogue.soundboards);
        // The lists above are replaced, while icons and options are merged in. A sound that has
        // left the catalogue keeps its entries, so playMeme and getBitmap still find it.
        for (auto& [id, icon] : catalogue.icons)
            iconReferences_[id] = std::move(icon);
        for (auto& [id, options] : catalogue.options)
            soundOptions_[id] = std::move(options);
    } catch (const std::exception& error) {
        spdlog::error("ControlApiService::onGetAllResourcesResponse(): [{}]", error.what());
        return;
    }
    // Reached only after a successful rebuild; a rejected reply pushes nothing.
    pushLists();
}

void ControlApiDataRequester::onUserSettingsUpdated(nlohmann::json payload) {
    spdlog::debug("ControlApiDataRequester::onUserSettingsUpdated()");
    if (!payload.is_object() || !payload.contains("soundsList")) {
        spdlog::warn("ControlApiDataRequester::onUserSettingsUpdated(): No soundsList key found");
        return;
    }
    try {
        // The list is parsed and checked in full before the first option is stored, so a bad third
        // entry does not leave the first two applied. Sounds that the list does not mention keep
        // their options.
        const auto entries = readSoundsList(payload.at("soundsList"));
        // A list with an entry that carries no options is refused whole.
        if (std::ranges::any_of(entries, [](const SoundsListEntry& entry) { return !entry.options; })) {
            spdlog::error("ControlApiDataRequester::onUserSettingsUpdated(): a soundsList entry has no options");
            return;
        }
        for (const auto& entry : entries)
            soundOptions_[entry.id] = *entry.options;
        spdlog::debug("ControlApiDataRequester::onUserSettingsUpdated(): Processed {} sounds", entries.size());
    } catch (const std::exception& error) {
        spdlog::error("ControlApiDataRequester::onUserSettingsUpdated(): [{}]", error.what());
    }
}

nlohmann::json ControlApiDataRequester::voicesReply(const std::string& id, const std::string& action) const {
    // The same list goes out twice, as "payload" and as "actionObject".
    const json list{{"voices", voices_}};
    return {{"actionId", id}, {"actionID", id},      {"actionType", action},
            {"payload", list}, {"actionObject", list}, {"currentVoice", currentVoiceId_}};
}

nlohmann::json ControlApiDataRequester::memesReply(const std::string& id, const std::string& action) const {
    // "appVersion" carries the version of the stored catalogue here, not kAppVersion as in the
    // bitmap and status replies. It is empty when the catalogue gave none.
    return {{"actionId", id},
            {"actionID", id},
            {"actionType", action},
            {"appVersion", resourcesVersion_},
            {"context", ""},
            {"actionObject", {{"listOfMemes", memes_}}}};
}

nlohmann::json ControlApiDataRequester::soundboardsReply(const std::string& action) const {
    // Carries no action id, so neither the answer to a request nor the push has one.
    return {{"actionType", action}, {"actionObject", {{"soundboards", soundboards_}}}};
}

std::optional<nlohmann::json> ControlApiDataRequester::getVoices(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    auto reply = voicesReply(request.id, request.action);
    // The reply is already sent here; the returned value is the same JSON for the caller.
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::getMemes(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    auto reply = memesReply(request.id, request.action);
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::getAllSoundboard(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    auto reply = soundboardsReply(request.action);
    messageData.sender->sendClientResponse(reply);
    return reply;
}

void ControlApiDataRequester::pushLists() {
    spdlog::debug("ControlApiDataRequester::notifySoundboardsUpdated()");
    // Pushed lists reuse the action names of the matching requests. Voices and memes each get a
    // fresh id, since no request stands behind them.
    push(soundboardsReply("getAllSoundboard"));
    spdlog::debug("ControlApiDataRequester::notifyVoicesUpdated()");
    push(voicesReply(newEventId(), "getVoices"));
    spdlog::debug("ControlApiDataRequester::notifySoundsUpdated()");
    push(memesReply(newEventId(), "getMemes"));
}

}  // namespace kestrane::ws::control_api
