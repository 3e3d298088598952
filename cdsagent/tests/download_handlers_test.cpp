// The download commands on a real bus: what they announce, in which order, what they answer and on
// which channel, with caches and repositories held in memory.
#include "HandlerBusRig.hpp"
#include "kestrane/cdsagent/handlers/DownloadMessageHandlers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kestrane::cdsa::domain::messages::handlers {
namespace download_handlers_test {

using namespace kestrane::cdsa::testing;
namespace bus = agents::bus;

class DownloadHandlersOnTheBus : public HandlerBusRig {
protected:
    void start(std::vector<ResourceManifest> catalogue, std::set<Guid> failing = {}) {
        startWith(std::move(catalogue), std::move(failing), [](data::datasources::BusDatasource& datasource) {
            datasource.registerHandler(std::make_unique<DownloadResourcesMessageHandler>());
            datasource.registerHandler(std::make_unique<DownloadAssetsMessageHandler>());
        });
    }
};

TEST_F(DownloadHandlersOnTheBus, AnnouncesAssetsThenThePictureThenReadyThenReplies) {
    auto voice = resourceOf(ResourceType::voice, "Deep",
                            {assetOf(AssetType::thumbnail, "deep.png"), assetOf(AssetType::xml, "deep.xml"),
                             assetOf(AssetType::preview, "deep-preview.ogg")});
    start({voice});

    const auto id =
        peers.client->send("DownloadResources", nlohmann::json::array({{{"id", voice.id.toString() + "|some-hash"}}}));
    const auto messages = answersTo(id, 5);
    const auto types = typesOf(messages);
    ASSERT_EQ(types.size(), 5U) << nlohmann::json(types).dump();
    EXPECT_EQ(std::count(types.begin(), types.begin() + 3, "AssetAvailable"), 2);
    const auto picture = std::find(types.begin(), types.end(), "ResourceUIAvailable");
    ASSERT_NE(picture, types.end());
    ASSERT_NE(picture, types.begin());
    EXPECT_EQ(messages[picture - types.begin() - 1].payload["object"]["name"], "deep.png")
        << "the picture is announced after its asset";
    EXPECT_EQ(messages[picture - types.begin()].rawData.size(), 1U);
    EXPECT_EQ(types[3], "ResourceReady");
    EXPECT_EQ(types[4], "DownloadResources");
    EXPECT_GE(messages[4].payload["object"]["id"].get<std::int64_t>(), 1);
    EXPECT_EQ(messages[3].payload["object"]["cacheStatus"], "Ready");
    EXPECT_EQ(resources->statusOf(voice.id), CacheItemStatus::Ready);
    EXPECT_EQ(requestedTypes(), (std::vector<AssetType>{AssetType::thumbnail, AssetType::xml}))
        << "previews are never fetched";
}

TEST_F(DownloadHandlersOnTheBus, TheFirstElementWithWithIconsDecidesForAllAndEveryResourceIsReady) {
    const auto bare = resourceOf(ResourceType::sound, "Bare");
    const auto iconic = resourceOf(ResourceType::voice, "Iconic", {assetOf(AssetType::icon, "iconic.png")});
    start({bare, iconic});

    const auto without = peers.client->send(
        "DownloadResources", nlohmann::json::array({{{"id", bare.id.toString()}, {"withIcons", false}},
                                                    {{"id", iconic.id.toString()}, {"withIcons", true}}}));
    const auto first = answersTo(without, 3);
    EXPECT_EQ(typesOf(first), (std::vector<std::string>{"ResourceReady", "ResourceReady", "DownloadResources"}));
    EXPECT_TRUE(downloads->requested().empty());

    const auto with = peers.client->send(
        "DownloadResources",
        nlohmann::json::array({{{"id", iconic.id.toString()}}, {{"id", bare.id.toString()}, {"withIcons", true}}}));
    const auto messages = answersTo(with, 5);
    EXPECT_EQ(typesOf(messages), (std::vector<std::string>{"AssetAvailable", "ResourceUIAvailable", "ResourceReady",
                                                           "ResourceReady", "DownloadResources"}));
    EXPECT_EQ(messages.back().payload["object"]["id"], first.back().payload["object"]["id"].get<std::int64_t>() + 1)
        << "each request takes the next number";
    EXPECT_EQ(requestedTypes(), std::vector<AssetType>{AssetType::icon});
}

TEST_F(DownloadHandlersOnTheBus, OneFailingAssetOfThreeLeavesTheOthersAnnouncedAndTheResourceNotReady) {
    const auto broken = assetOf(AssetType::xml, "broken.xml");
    auto voice =
        resourceOf(ResourceType::voice, "Thin",
                   {assetOf(AssetType::xml, "a.xml"), broken, assetOf(AssetType::backgroundEffect, "room.wav")});
    start({voice}, {broken.id});

    const auto id = peers.client->send("DownloadResources", nlohmann::json::array({{{"id", voice.id.toString()}}}));
    const auto messages = answersTo(id, 3);
    EXPECT_EQ(typesOf(messages),
              (std::vector<std::string>{"AssetAvailable", "AssetAvailable", "DownloadResources error"}));
    const auto& error = messages.back().payload["error"];
    EXPECT_EQ(error["code"], wireCode(54));
    EXPECT_EQ(error["description"], "Unable download asset of the voice because the service is unreachable");
    EXPECT_EQ(resources->statusOf(voice.id), CacheItemStatus::Miss);
}

TEST_F(DownloadHandlersOnTheBus, MalformedRequestsAreRefusedWithoutAcknowledgement) {
    start({});
    struct Case {
        const char* type;
        nlohmann::json object;
        std::int32_t code;
        std::string text;
    };
    const std::vector<Case> cases{
        {"DownloadResources", {{"id", Guid::generate().toString()}}, -95, "Invalid array"},
        {"DownloadAssets", "text", -95, "Invalid array"},
        {"DownloadResources", nlohmann::json::array({{{"withIcons", true}}}), -95, "Must be resource id in request"},
        {"DownloadResources", nlohmann::json::array({{{"id", Guid::generate().toString()}, {"withIcons", "yes"}}}),
         -100, "type must be boolean, but is string"},
    };
    for (const auto& item : cases) {
        const auto id = peers.client->send(item.type, item.object);
        const auto messages = answersTo(id, 1);
        ASSERT_EQ(messages.size(), 1U) << item.object.dump();
        EXPECT_EQ(messages[0].header.channel, bus::toNumber(bus::Channel::Errors));
        EXPECT_EQ(messages[0].payload["error"]["code"], wireCode(item.code));
        EXPECT_NE(messages[0].payload["error"]["description"].get<std::string>().find(item.text), std::string::npos)
            << messages[0].payload.dump();
    }
}

TEST_F(DownloadHandlersOnTheBus, AssetsAreAcknowledgedFirstThenAnnouncedAndTheUnknownListed) {
    start({});
    const auto cached = assetOf(AssetType::icon, "cached.png", CacheItemStatus::Ready);
    const auto known = assetOf(AssetType::audio, "known.wav");
    const auto unknownA = assetOf(AssetType::audio, "a.wav");
    const auto unknownB = assetOf(AssetType::audio, "b.wav");
    assets->put({cached, {1, 2, 3}});
    assets->putManifest(known);

    auto reference = [](const AssetManifest& asset) {
        return nlohmann::json{{"id", asset.id.toString()}, {"hash", asset.hash}};
    };
    const auto id = peers.client->send(
        "DownloadAssets",
        nlohmann::json::array({reference(unknownA), reference(cached), reference(known), reference(unknownB)}));
    const auto messages = answersTo(id, 4);
    EXPECT_EQ(typesOf(messages),
              (std::vector<std::string>{"AssetAvailable", "AssetAvailable", "DownloadAssets", "DownloadAssets error"}));
    EXPECT_EQ(messages[0].payload["object"]["name"], "cached.png");
    EXPECT_EQ(messages[1].payload["object"]["name"], "known.wav");
    EXPECT_GE(messages[2].payload["object"]["id"].get<std::int64_t>(), 1);
    EXPECT_EQ(messages[3].payload["error"]["code"], wireCode(-94));
    EXPECT_EQ(messages[3].payload["error"]["description"],
              "Requested assets are not available:\n" + unknownA.id.toString() + "\n" + unknownB.id.toString());
    // Only the asset without payload was downloaded.
    ASSERT_EQ(downloads->requested().size(), 1U);
    EXPECT_EQ(downloads->requested()[0].id, known.id);
}

}  // namespace download_handlers_test
}  // namespace kestrane::cdsa::domain::messages::handlers
