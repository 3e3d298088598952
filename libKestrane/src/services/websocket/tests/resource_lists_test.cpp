#include "RequesterRig.hpp"
#include "kestrane/services/websocket/control_api/ResourceRecords.hpp"

#include <gmock/gmock.h>

namespace kestrane::wstest {
namespace resource_lists_test {

using ::testing::ElementsAre;
using namespace ws::control_api;

std::vector<std::string> idsOf(const json& list, const char* key) {
    std::vector<std::string> ids;
    for (const auto& entry : list)
        ids.push_back(entry.at(key).get<std::string>());
    return ids;
}

json twoCollections() {
    return resources(
        json::array({{{"id", "c1"},
                      {"name", "First"},
                      {"voices", json::array({{{"id", "v1"}, {"name", "Robot"}, {"tags", {"Popular", "NEW"}},
                                               {"assets", json::array({iconAsset("a-v1", "v1.png")})}},
                                              {{"id", "v2"}, {"tags", {"prismary"}}},
                                              {{"id", "v3"}, {"tags", {"Prismary", "newest"}}, {"locked", true}}})},
                      {"sounds", json::array({{{"id", "s1"}, {"name", "Horn"}, {"options", options("playloopONpress")}},
                                              {{"id", "s2"}}})}},
                     {{"id", "c2"},
                      {"custom", true},
                      {"locked", true},
                      {"voices", json::array({{{"id", "v1"}, {"name", "Again"}}, {{"id", "v2"}, {"favorite", true}}})},
                      {"sounds", json::array({{{"id", "s1"}, {"name", "Horn"}, {"options", options("PlayStopNow")}}})}},
                     {{"id", "c3"}, {"voices", json::array({{{"id", "v4"}}})}}}),
        "42");
}

TEST(ResourceLists, ListsFollowTheCatalogueWithItsDuplicateRules) {
    RequesterRig rig;
    emit rig.bus.notifyGetAllResourcesResponse(twoCollections());
    const auto voices = rig.ask(request("1", "getVoices")).at(0);
    EXPECT_THAT(idsOf(voices["actionObject"]["voices"], "id"), ElementsAre("v1", "v3", "v2", "v4"))
        << "a voice once, from its first collection; prismary (exact case) skipped";
    EXPECT_EQ(voices["payload"], voices["actionObject"]);
    EXPECT_EQ(voices["actionObject"]["voices"][0],
              json({{"bitmapChecksum", "hash-a-v1"}, {"enabled", true}, {"favorited", false}, {"friendlyName", "Robot"},
                    {"id", "v1"}, {"isCustom", false}, {"isNew", true}, {"isPurchased", false}}));
    EXPECT_EQ(voices["actionObject"]["voices"][1]["isNew"], false);
    EXPECT_EQ(voices["actionObject"]["voices"][1]["enabled"], false);
    EXPECT_EQ(voices["actionObject"]["voices"][2]["favorited"], true);

    const auto memes = rig.ask(request("2", "getAllMemes")).at(0);
    EXPECT_EQ(memes["actionObject"]["listOfMemes"].dump(),
              R"([{"FileName":"s1","Image":"","Name":"Horn","Type":"PlayLoopOnPress"},)"
              R"({"FileName":"s2","Image":"","Name":"","Type":""},)"
              R"({"FileName":"s1","Image":"","Name":"Horn","Type":"PlayStopNow"}])");
    EXPECT_EQ(memes["actionType"], "getAllMemes");
    EXPECT_EQ(memes["appVersion"], "42");
    EXPECT_EQ(memes["context"], "");

    const auto boards = rig.ask(request("3", "getAllSoundboard")).at(0);
    EXPECT_FALSE(boards.contains("actionId"));
    EXPECT_THAT(idsOf(boards["actionObject"]["soundboards"], "id"), ElementsAre("c1", "c2"))
        << "a collection without sounds is no soundboard";
    EXPECT_EQ(boards["actionObject"]["soundboards"][1]["enabled"], false);
    EXPECT_EQ(boards["actionObject"]["soundboards"][1]["isCustom"], true);
}

TEST(ResourceLists, ARebuildPushesSoundboardsVoicesAndSoundsInThatOrder) {
    RequesterRig rig;
    emit rig.bus.notifyGetAllResourcesResponse(twoCollections());
    ASSERT_EQ(rig.pushes.size(), 3u);
    EXPECT_EQ(rig.pushes[0]["actionType"], "getAllSoundboard");
    EXPECT_EQ(rig.pushes[1]["actionType"], "getVoices");
    EXPECT_EQ(rig.pushes[2]["actionType"], "getMemes");
    EXPECT_EQ(rig.pushes[1]["actionId"].get<std::string>().size(), 36u);
    EXPECT_EQ(rig.pushes[1]["actionId"], rig.pushes[1]["actionID"]);
    // And the engine's states are asked for, the mute state aside.
    EXPECT_THAT(idsOf(json(rig.bus.sent), "type"),
                ElementsAre("getHearMyself", "isVoiceChangerEnabled", "areBackgroundSoundsEnabled"));
}

// A reply that cannot be read or built whole leaves every list as it was and pushes nothing.
TEST(ResourceLists, AFaultyReplyChangesNothing) {
    const json faulty[] = {
        {{"object", nullptr}},
        resources(json::array({{{"voices", json::array({{{"id", "x"}, {"locked", "yes"}}})}}})),
        resources(json::array({{{"voices", json::array({{{"id", "x1"}}, {{"id", "x2"}},
                                                        {{"id", "x3"},
                                                         {"assets", json::array({{{"type", "icon"}, {"url", "u"},
                                                                                  {"id", "a"}, {"name", "n"}}})}}})}}})),
        resources(json::array({{{"sounds", json::array({{{"id", "s"}, {"options", {{"loop", true}}}}})}}})),
        resources(json::array({{{"sounds", json::array({{{"id", "s"}, {"duration", nullptr}}})}}})),
        resources("not a list"),
    };
    for (const auto& reply : faulty) {
        RequesterRig rig;
        emit rig.bus.notifyGetAllResourcesResponse(twoCollections());
        rig.pushes.clear();
        const auto before = rig.ask(request("1", "getVoices")).at(0)["actionObject"];
        emit rig.bus.notifyGetAllResourcesResponse(reply);
        EXPECT_EQ(rig.ask(request("1", "getVoices")).at(0)["actionObject"], before) << reply.dump();
        EXPECT_TRUE(rig.pushes.empty()) << reply.dump();
    }
}

TEST(ResourceLists, AReplyWithoutContentEmptiesTheLists) {
    RequesterRig rig;
    emit rig.bus.notifyGetAllResourcesResponse(twoCollections());
    emit rig.bus.notifyGetAllResourcesResponse({{"type", "GetAllResources"}});
    const auto memes = rig.ask(request("2", "getMemes")).at(0);
    EXPECT_EQ(memes["actionObject"]["listOfMemes"], json::array());
    EXPECT_EQ(memes["appVersion"], "");
    EXPECT_EQ(rig.pushes.size(), 6u);
}

TEST(ResourceLists, SoundOptionsFromSettingsAndResourcesOverwriteEachOther) {
    RequesterRig rig;
    const auto playedMode = [&] {
        rig.ask(request("p", "playMeme", {{"FileName", "s1"}, {"IsKeyDown", true}}));
        return rig.sentOfType("playSound").back()["object"]["reproductionMode"].get<std::string>();
    };
    rig.requester->onUserSettingsUpdated({{"soundsList", json::array({{{"id", "s1"}, {"options", options("PlayPause")}}})}});
    EXPECT_EQ(playedMode(), "PlayPause");
    emit rig.bus.notifyGetAllResourcesResponse(twoCollections());
    EXPECT_EQ(playedMode(), "PlayStopNow") << "the later collection's entry of the same sound";
    // Settings that cannot be taken whole change nothing.
    rig.requester->onUserSettingsUpdated({{"soundsList", json::array({{{"id", "s1"}, {"options", options("PlayRestart")}},
                                                                       {{"id", "s9"}}})}});
    rig.requester->onUserSettingsUpdated("not an object");
    rig.requester->onUserSettingsUpdated({{"other", 1}});
    EXPECT_EQ(playedMode(), "PlayStopNow");
    rig.requester->onUserSettingsUpdated({{"soundsList", json::array({{{"id", "s1"}, {"options", options("PlayRestart")}}})}});
    EXPECT_EQ(playedMode(), "PlayRestart");
}

TEST(ResourceRecords, PlaybackModesKeepTheirSpellingWhateverTheCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"playloopONpress", "PlayLoopOnPress"}, {"PLAYRESTART", "PlayRestart"}, {"playpause", "PlayPause"},
        {"PlayStop", "PlayStop"}, {"playoverlap", "PlayOverlap"}, {"PlayStopNow", "PlayStopNow"}, {"", ""},
        {"Play", "Play"}};
    for (const auto& [mode, name] : cases)
        EXPECT_EQ(playbackModeName(mode), name) << mode;
}

TEST(ResourceRecords, IconReferencesNeedAnExactTypeAndAllThreeParts) {
    EXPECT_FALSE(findIconReference({{"Icon", "u", "a", "h", "n"}}).has_value());
    EXPECT_EQ(findIconReference({{"preview", "u", "p", "h", "n"}, {"icon", "u", "a", "h", "n"}})->id, "a");
    EXPECT_THROW(findIconReference({{"icon", "u", "a", std::nullopt, "n"}}), std::invalid_argument);
}

}  // namespace resource_lists_test
}  // namespace kestrane::wstest
