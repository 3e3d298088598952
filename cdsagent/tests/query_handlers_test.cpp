// The content queries on a real bus: what each answers, with which raw data parts, and the codes of
// what is not cached or malformed. Caches and repositories are held in memory.
#include "HandlerBusRig.hpp"
#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/common/Crc32.hpp"
#include "kestrane/cdsagent/handlers/GetResourceAssetsMessageHandler.hpp"
#include "kestrane/cdsagent/handlers/ResourceQueryMessageHandlers.hpp"

#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace kestrane::cdsa::domain::messages::handlers {
namespace query_handlers_test {

using namespace kestrane::cdsa::testing;
namespace bus = agents::bus;

// Each test starts the bus itself, because the catalogue has to be complete before the handlers
// are registered over it.
class QueryHandlersOnTheBus : public HandlerBusRig {
protected:
    void start(std::vector<ResourceManifest> catalogue) {
        // The empty second argument names no asset whose fetch should fail; the last test of this
        // fixture passes one there.
        startWith(std::move(catalogue), {}, [](data::datasources::BusDatasource& datasource) {
            datasource.registerHandler(std::make_unique<GetResourceAssetsMessageHandler>());
            datasource.registerHandler(std::make_unique<GetAllResourcesMessageHandler>());
            datasource.registerHandler(std::make_unique<GetCollectionsMessageHandler>());
            datasource.registerHandler(std::make_unique<GetResourcesMessageHandler>());
        });
    }

    // The agent's download folder moves to a scratch folder until the test ends; the file of an asset as the
    // cache keeps it there is written with a few bytes.
    void useScratchDownloadFolder() {
        // Starting from the default document changes the download path alone and leaves the other
        // settings as they are.
        auto document = buildDefaultConfig();
        document["downloadPath"] = scratch_.path().string();
        // The configuration lives in the registry, not in the fixture, so it would carry over into
        // later tests if the destructor did not replace it.
        registry::installAgentConfig(AgentConfig(document, Environment::kProduction));
    }
    void keepFileOf(const AssetManifest& asset, std::string_view extension) {
        // The file is named after the asset's id plus extension, not after asset.name. The
        // temporary stream closes at the end of the statement, so the bytes are on disk before the
        // next line runs.
        std::ofstream(scratch_.path() / (asset.id.toString() + std::string(extension))) << "RIFF";
    }

    // Runs before the members are destroyed, so the registry stops pointing at the scratch folder
    // while that folder still exists.
    ~QueryHandlersOnTheBus() override {
        registry::installAgentConfig(AgentConfig(buildDefaultConfig(), Environment::kProduction));
    }

private:
    ScratchFolder scratch_;
};

TEST_F(QueryHandlersOnTheBus, ResourceAssetsNameTheFilesTheirSoundsAreStoredIn) {
    useScratchDownloadFolder();
    // Two sounds the service gives one file name: each reader must open its own file.
    const auto stored = assetOf(AssetType::audio, "tone.wav", CacheItemStatus::Ready);
    // Marked Ready like the first sound but given no file. The two differ only in what is on disk,
    // so the expected names show that the file decides, not the status.
    const auto notYet = assetOf(AssetType::audio, "tone.wav", CacheItemStatus::Ready);
    keepFileOf(stored, ".wav");
    const auto sound = resourceOf(ResourceType::sound, "Tone", {stored, notYet});
    start({sound});

    const auto reply = peers.client->request("getResourceAssets", {{"id", sound.id.toString()}});
    ASSERT_TRUE(reply.has_value());
    const auto& listed = reply->payload["object"]["assets"];
    // The id keeps the two sounds apart: both are called tone.wav by the service, but their ids
    // differ.
    EXPECT_EQ(listed[0]["name"], stored.id.toString() + ".wav");
    EXPECT_EQ(listed[1]["name"], "tone.wav") << "a file not stored yet keeps the service's name";
}

TEST_F(QueryHandlersOnTheBus, ResourceAssetsCarryTheCachedDocumentsWithMatchingChecksums) {
    // The icon sits between the documents so that the position in the asset list and the raw data
    // index drift apart. The documents stand at positions 0, 2 and 3 and get the indexes 0, 1 and
    // 2.
    const auto first = assetOf(AssetType::xml, "one.xml", CacheItemStatus::Ready);
    const auto icon = assetOf(AssetType::icon, "icon.png", CacheItemStatus::Ready);
    const auto second = assetOf(AssetType::xml, "two.xml", CacheItemStatus::Ready);
    const auto empty = assetOf(AssetType::xml, "empty.xml", CacheItemStatus::Ready);
    const auto voice = resourceOf(ResourceType::voice, "Cached", {first, icon, second, empty});
    // gone.xml is never put into the asset cache, which turns the request for this voice into a
    // -94 below, although the voice itself is in the catalogue.
    const auto uncachedDocument = resourceOf(ResourceType::voice, "Half", {assetOf(AssetType::xml, "gone.xml")});
    start({voice, uncachedDocument});
    assets->put({first, {'<', 'a', '/', '>'}});
    assets->put({second, {'<', 'b', '/', '>', '\n'}});
    // An empty document still counts as cached: it takes index 2 and travels as a part of zero
    // bytes.
    assets->put({empty, {}});

    // Text after the bar is ignored; the reply carries the bare id.
    const auto reply = peers.client->request("getResourceAssets", {{"id", voice.id.toString() + "|anything"}});
    ASSERT_TRUE(reply.has_value());
    const auto& object = reply->payload["object"];
    EXPECT_EQ(object["id"], voice.id.toString());
    EXPECT_EQ(object["assets"][0]["rawDataIndex"], 0);
    // An icon is listed without an index, because this query attaches the xml documents only.
    EXPECT_FALSE(object["assets"][1].contains("rawDataIndex"));
    EXPECT_EQ(object["assets"][2]["rawDataIndex"], 1);
    EXPECT_EQ(object["assets"][3]["rawDataIndex"], 2);
    ASSERT_EQ(reply->rawData.size(), 3U);
    const auto& declared = reply->payload["rawDataInfo"];
    // rawDataInfo runs parallel to rawData, so entry n describes part n. The sizes here are 4, 5
    // and 0 bytes, and the checksum is declared for the empty part as well.
    for (std::size_t index = 0; index < reply->rawData.size(); ++index) {
        const auto& part = reply->rawData[index];
        EXPECT_EQ(declared[index]["size"], part.size());
        EXPECT_EQ(declared[index]["hash"], common::crc32(std::span(part.data(), part.size()))) << index;
    }
    // The trailing newline must survive, since size and checksum are taken over the exact bytes.
    EXPECT_EQ(std::string(reply->rawData[1].begin(), reply->rawData[1].end()), "<b/>\n");

    // One bad request each: the object sent, the expected code and a fragment of the description.
    // The codes fall into three groups: -94 for something not in the cache, -95 for a missing id
    // or object, and -100 for a value of the wrong form.
    struct Case {
        nlohmann::json object;
        std::int32_t code;
        std::string text;
    };
    const auto unknown = Guid::generate();
    const std::vector<Case> cases{
        {{{"id", unknown.toString()}},
         -94,
         "GetResourceAssetsMessageHandler [handleMessageImpl] Resource id: " + unknown.toString() + " is not in cache"},
        {{{"id", uncachedDocument.id.toString()}}, -94, " is not in cache"},
        {{{"name", "x"}}, -95, "Must be resource id in request"},
        {nullptr, -95, "Invalid object"},
        {{{"id", "not-a-guid"}}, -100, "value must be a valid uuid string"},
    };
    for (const auto& item : cases) {
        // Uses send instead of request, because the answer comes on the error channel; the
        // returned id is what ties the answer to this request.
        const auto id = peers.client->send("getResourceAssets", item.object);
        const auto messages = answersTo(id, 1);
        // Stops the test before messages[0] is read from an empty list.
        ASSERT_EQ(messages.size(), 1U) << item.object.dump();
        EXPECT_EQ(messages[0].header.channel, bus::toNumber(bus::Channel::Errors));
        EXPECT_EQ(messages[0].payload["error"]["code"], wireCode(item.code));
        EXPECT_NE(messages[0].payload["error"]["description"].get<std::string>().find(item.text), std::string::npos)
            << messages[0].payload.dump();
    }
}

// A catalogue of one service collection holding a voice and a sound, a favourite sound, a custom voice
// and a custom sound whose local file is missing.
struct Catalogue {
    // The member initializers below have already run when this body starts, so the ids of voice
    // and sound exist and can be linked. The other three resources stay outside the collection and
    // can therefore only be listed under the built-in ones.
    Catalogue() {
        favorite.favorite = true;
        custom.custom = true;
        brokenSound.custom = true;
        // Being both custom and a favourite, this sound would appear among the favourites if the
        // check for its local file were skipped.
        brokenSound.favorite = true;
        collection.dependencies = {voice.id, sound.id};
    }
    std::vector<ResourceManifest> all() const { return {collection, voice, sound, favorite, custom, brokenSound}; }

    // The order of the assets matters: the test of the failed picture picks the icon as assets[1].
    ResourceManifest voice = resourceOf(ResourceType::voice, "Voice",
                                        {assetOf(AssetType::xml, "voice.xml"), assetOf(AssetType::icon, "voice.png")});
    ResourceManifest sound = resourceOf(ResourceType::sound, "Sound", {assetOf(AssetType::audio, "sound.wav")});
    ResourceManifest favorite = resourceOf(ResourceType::sound, "Liked", {assetOf(AssetType::thumbnail, "liked.png")});
    ResourceManifest custom = resourceOf(ResourceType::voice, "Mine");
    ResourceManifest brokenSound =
        resourceOf(ResourceType::sound, "Lost",
                   {assetOf(AssetType::audio, "no-such-file-anywhere.wav"), assetOf(AssetType::icon, "lost.png")});
    // The xml stands between the two pictures, so a query that attaches pictures only must number
    // them 0 and 1 although they are the first and third assets.
    ResourceManifest collection =
        resourceOf(ResourceType::collection, "Pack",
                   {assetOf(AssetType::thumbnail, "pack.png"), assetOf(AssetType::xml, "pack.xml"),
                    assetOf(AssetType::icon, "pack-icon.png")});
};

// Keeps the listed order, so a comparison with the result checks the order as well as the names. A
// name that is not a string makes the json conversion throw.
std::vector<std::string> namesOf(const nlohmann::json& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry["name"]);
    return names;
}

TEST_F(QueryHandlersOnTheBus, AllResourcesListTheCollectionsThenFavoritesAndMyVoicesAndCountTheirReplies) {
    const Catalogue catalogue;
    start(catalogue.all());

    const auto reply = peers.client->request("GetAllResources", {{"skipFrontendNotification", true}});
    ASSERT_TRUE(reply.has_value());
    const auto& object = reply->payload["object"];
    // The id counts the replies of this handler: the three requests of this test get 1, 2 and 3,
    // so their order must not change.
    EXPECT_EQ(object["id"], 1);
    EXPECT_EQ(object["version"], getCurrentSdkVersion().toString());
    EXPECT_EQ(object["skipFrontendNotification"], true);
    const auto& collections = object["collections"];
    EXPECT_EQ(namesOf(collections), (std::vector<std::string>{"Pack", "Favorites", "My Voices"}));
    EXPECT_EQ(namesOf(collections[0]["voices"]), std::vector<std::string>{"Voice"});
    EXPECT_EQ(namesOf(collections[0]["sounds"]), std::vector<std::string>{"Sound"});
    // Without icons or downloads the collection still lists its three assets, the xml included.
    EXPECT_EQ(collections[0]["assets"].size(), 3U);
    EXPECT_EQ(collections[1]["id"], "00000000-0000-4000-a000-000000000001");
    // The custom sound without its file is dropped before it can count as a favourite.
    EXPECT_EQ(namesOf(collections[1]["sounds"]), std::vector<std::string>{"Liked"});
    EXPECT_EQ(namesOf(collections[2]["voices"]), std::vector<std::string>{"Mine"});
    // Building the listing writes to the resources cache, so a query that looks read-only raises
    // the status of what it lists.
    EXPECT_EQ(resources->statusOf(catalogue.voice.id), CacheItemStatus::UIAvailable)
        << "listed resources count as presentable";
    EXPECT_TRUE(downloads->requested().empty()) << "no icons without withIcons";

    const auto second = peers.client->request("GetAllResources", {{"type", "voice"}, {"withIcons", true}});
    ASSERT_TRUE(second.has_value());
    // Comparing the whole object shows that a request with a type gets no collections member. The
    // next test also asks for icons, but without a type, and does get its collections. A flag
    // missing from the request is answered as false.
    EXPECT_EQ(second->payload["object"],
              (nlohmann::json{
                  {"id", 2}, {"version", getCurrentSdkVersion().toString()}, {"skipFrontendNotification", false}}));
    // Icons of the listed voices are fetched after the reply and announced under the request's id.
    ASSERT_TRUE(bustest::eventually([&] { return !peers.fromAgent("AssetAvailable").empty(); }, kPatience));
    // One fetch only, for voice.png. The voice named Mine has no assets, and the icons of the
    // collection and of the lost sound are not those of a listed voice.
    EXPECT_EQ(requestedTypes(), std::vector<AssetType>{AssetType::icon});

    // A null object is accepted here, whereas getResources answers it with -95.
    const auto empty = peers.client->request("GetAllResources", nullptr);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->payload["object"]["id"], 3);
}

TEST_F(QueryHandlersOnTheBus, AllResourcesAndTheIconsTheyFetchNameTheFilesThePicturesAreKeptIn) {
    useScratchDownloadFolder();
    // A picture kept from an earlier run, one fetched now (its file written as the repository keeps it) and one
    // whose file is not there: the window shows each from the folder by the name it is given.
    const auto kept = assetOf(AssetType::icon, "kept.webp", CacheItemStatus::Ready);
    const auto fetched = assetOf(AssetType::icon, "fetched.webp");
    const auto missing = assetOf(AssetType::icon, "missing.webp");
    // The file of fetched exists before the bus starts, but its status is not Ready, so it is
    // still requested. The file of missing is never written, not even when its fetch succeeds.
    for (const auto& asset : {kept, fetched})
        keepFileOf(asset, ".webp");
    auto collection = resourceOf(ResourceType::collection, "Pack");
    const auto keptVoice = resourceOf(ResourceType::voice, "Kept", {kept});
    const auto fetchedVoice = resourceOf(ResourceType::voice, "Fetched", {fetched});
    const auto missingVoice = resourceOf(ResourceType::voice, "Missing", {missing});
    // The order of these ids is the order of the voices in the reply, which the indexes 0 to 2
    // below rely on.
    collection.dependencies = {keptVoice.id, fetchedVoice.id, missingVoice.id};
    start({collection, keptVoice, fetchedVoice, missingVoice});

    const auto reply = peers.client->request("GetAllResources", {{"withIcons", true}});
    ASSERT_TRUE(reply.has_value());
    const auto& voices = reply->payload["object"]["collections"][0]["voices"];
    ASSERT_EQ(voices.size(), 3U);
    EXPECT_EQ(voices[0]["assets"][0]["name"], kept.id.toString() + ".webp");
    EXPECT_EQ(voices[1]["assets"][0]["name"], fetched.id.toString() + ".webp");
    EXPECT_EQ(voices[2]["assets"][0]["name"], "missing.webp") << "a file not there keeps the service's name";
    // The fetches go on after the reply, so the test has to wait for both announcements before it
    // compares them.
    ASSERT_TRUE(bustest::eventually([&] { return peers.fromAgent("AssetAvailable").size() >= 2; }, kPatience));
    // Keyed by id, so the order in which the announcements arrive does not matter.
    std::map<std::string, std::string> announced;
    for (const auto& message : peers.fromAgent("AssetAvailable"))
        announced[message.payload["object"]["id"]] = message.payload["object"]["name"];
    EXPECT_EQ(announced, (std::map<std::string, std::string>{{fetched.id.toString(), fetched.id.toString() + ".webp"},
                                                             {missing.id.toString(), "missing.webp"}}))
        << "a picture kept already is not fetched again";
}

TEST_F(QueryHandlersOnTheBus, CollectionsAttachOnlyTheirPicturesOrListEverythingWithoutDownloading) {
    const Catalogue catalogue;
    start(catalogue.all());

    // With no object in the request the pictures are fetched and attached; leaving them out takes
    // an explicit downloadAssets of false.
    const auto reply = peers.client->request("getCollections", nullptr);
    ASSERT_TRUE(reply.has_value());
    const auto& entry = reply->payload["object"]["collections"][0];
    EXPECT_EQ(entry["updatedAt"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(entry["version"], "1.0.0");
    // pack.xml is dropped from the entry altogether, not merely listed without an index.
    ASSERT_EQ(entry["assets"].size(), 2U);
    EXPECT_EQ(entry["assets"][0]["name"], "pack.png");
    EXPECT_EQ(entry["assets"][0]["rawDataIndex"], 0);
    EXPECT_EQ(entry["assets"][1]["name"], "pack-icon.png");
    // The index counts attached parts: pack-icon.png is the third asset of the manifest but the
    // second part.
    EXPECT_EQ(entry["assets"][1]["rawDataIndex"], 1);
    // The status is the one after the fetch, as the picture was not Ready in the catalogue.
    EXPECT_EQ(entry["assets"][1]["cacheStatus"], "Ready");
    ASSERT_EQ(reply->rawData.size(), 2U);
    // The repository in memory delivers the asset's name as its bytes, so the content shows that
    // index 1 leads to the right picture.
    EXPECT_EQ(std::string(reply->rawData[1].begin(), reply->rawData[1].end()), "pack-icon.png");

    const auto listed = peers.client->request("getCollections", {{"downloadAssets", false}});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->payload["object"]["collections"][0]["assets"].size(), 3U);
    EXPECT_TRUE(listed->rawData.empty());
    // The two fetches are those of the first request. The list grows over the whole test, so an
    // unchanged count means the second request added none.
    EXPECT_EQ(downloads->requested().size(), 2U) << "nothing fetched without downloading";
}

TEST_F(QueryHandlersOnTheBus, ResourcesOfACollectionAreSplitIntoVoicesAndSounds) {
    const Catalogue catalogue;
    start(catalogue.all());

    const auto reply = peers.client->request("getResources", {{"id", catalogue.collection.id.toString()}});
    ASSERT_TRUE(reply.has_value());
    const auto& object = reply->payload["object"];
    EXPECT_EQ(object["collection"], catalogue.collection.id.toString());
    EXPECT_EQ(namesOf(object["voices"]), std::vector<std::string>{"Voice"});
    EXPECT_EQ(namesOf(object["sounds"]), std::vector<std::string>{"Sound"});
    ASSERT_EQ(object["voices"][0]["assets"].size(), 1U) << "only the fetched icon is listed";
    EXPECT_EQ(object["voices"][0]["assets"][0]["rawDataIndex"], 0);
    // sound.wav is no picture and is left out, yet the member remains as an empty array, so a
    // reader can iterate it without a check.
    EXPECT_EQ(object["sounds"][0]["assets"], nlohmann::json::array());
    EXPECT_EQ(requestedTypes(), std::vector<AssetType>{AssetType::icon});

    // The first two lack an id. The third has a valid one, but gives downloadAssets as a number
    // where a boolean is required, and so fails with the code for malformed values.
    for (const auto& [object, code] : std::vector<std::pair<nlohmann::json, std::int32_t>>{
             {nullptr, -95},
             {{{"downloadAssets", false}}, -95},
             {{{"id", catalogue.collection.id.toString()}, {"downloadAssets", 1}}, -100}}) {
        const auto id = peers.client->send("getResources", object);
        const auto messages = answersTo(id, 1);
        ASSERT_EQ(messages.size(), 1U) << object.dump();
        EXPECT_EQ(messages[0].payload["error"]["code"], wireCode(code)) << object.dump();
    }
}

TEST_F(QueryHandlersOnTheBus, AFailedPictureFailsTheResourcesRequestWithoutReply) {
    const Catalogue catalogue;
    // The second argument lists the assets whose fetch fails, here voice.png. The sound of the
    // same collection needs no fetch, so this one failure decides the outcome.
    startWith(catalogue.all(), {catalogue.voice.assets[1].id}, [](data::datasources::BusDatasource& datasource) {
        datasource.registerHandler(std::make_unique<GetResourcesMessageHandler>());
    });
    const auto id = peers.client->send("getResources", {{"id", catalogue.collection.id.toString()}});
    const auto messages = answersTo(id, 1);
    // Exactly one message: the error takes the place of the reply, and no partial listing is sent
    // beside it.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].header.channel, bus::toNumber(bus::Channel::Errors));
    EXPECT_EQ(messages[0].payload["error"]["description"], "the service is unreachable");
}

}  // namespace query_handlers_test
}  // namespace kestrane::cdsa::domain::messages::handlers
