// Content manifests and their JSON forms, which are not symmetric: a cache status is read as a number
// and written as a name; "duration", "options" and "parameters" are written for one resource type only.
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrane::cdsa::domain {
namespace manifest_json_test {

using nlohmann::json;

// The resource and its asset have different identifiers, so a mix-up of the two would show.
constexpr const char* kVoiceId = "11111111-2222-4333-8444-555555555555";
constexpr const char* kAssetId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// A complete asset except for "size", which is left out so that its absence can be checked. The U
// suffix makes nlohmann::json store the status as unsigned, as it does for a non-negative number
// parsed from text.
json assetJson(const char* type = "audio") {
    return {{"id", kAssetId},     {"hash", "f00d"},       {"updatedAt", "2024-01-01"},
            {"type", type},       {"url", "https://x/a"}, {"name", "a.ogg"},
            {"isPrivate", false}, {"synchronized", true}, {"cacheStatus", 3U}};
}

// A valid resource of the given type with one asset. The second dependency is deliberately no
// identifier, while "duration", "options" and "parameters" are left for the tests to add.
json resourceJson(const char* type) {
    return {{"id", kVoiceId},
            {"manifestFormatVersion", "1.0.0"},
            {"type", type},
            {"name", "Deep"},
            {"description", "d"},
            {"custom", false},
            {"tags", {"a", "b"}},
            {"assets", {assetJson()}},
            {"dependencies", {kAssetId, "not-a-guid"}},
            {"cacheStatus", 2U}};
}

// Catching std::exception covers both the agent's own refusals and the type errors of the JSON
// library, so one helper serves all rows of the table below.
std::string refusal(const json& object) {
    try {
        ResourceJsonAdapter::resourceManifestFromJson(object);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(ResourceJson, ReadsAVoiceAndWritesItsOwnForm) {
    auto object = resourceJson("voice");
    object["parameters"] = {{"pitch", 2}};
    object["options"] = {{"ignored", true}};
    const auto manifest = ResourceJsonAdapter::resourceManifestFromJson(object);
    EXPECT_EQ(manifest.id.toString(), kVoiceId);
    EXPECT_EQ(manifest.type, ResourceType::voice);
    EXPECT_EQ(manifest.cacheStatus, CacheItemStatus::UIAvailable);
    // For a voice, "parameters" is stored inside options under its own key, and the "options" sent
    // along with it are dropped.
    EXPECT_EQ(manifest.options, (json{{"parameters", {{"pitch", 2}}}}));
    ASSERT_EQ(manifest.dependencies.size(), 2U);
    // An unreadable dependency becomes a nil identifier. It neither refuses the manifest nor
    // disappears, so the list keeps its length and order.
    EXPECT_TRUE(manifest.dependencies[1].isNil());
    ASSERT_EQ(manifest.assets.size(), 1U);
    EXPECT_EQ(manifest.assets[0].cacheStatus, CacheItemStatus::Ready);
    // A size that was not declared stays unset, which keeps it apart from a declared size of 0.
    EXPECT_FALSE(manifest.assets[0].size.has_value());

    const auto written = ResourceJsonAdapter::resourceManifestToJson(manifest);
    EXPECT_EQ(written.at("cacheStatus"), "UIAvailable");
    // Writing undoes the wrapping: the parameters are taken back out of options and stand at the
    // top level, with no "options" beside them.
    EXPECT_EQ(written.at("parameters"), (json{{"pitch", 2}}));
    EXPECT_FALSE(written.contains("options"));
    EXPECT_FALSE(written.contains("duration"));
    EXPECT_EQ(written.at("assets")[0].at("cacheStatus"), "Ready");
    EXPECT_EQ(written.at("assets")[0].at("synchronized"), true);
    EXPECT_EQ(written.at("dependencies")[1], "00000000-0000-0000-0000-000000000000");
    // The written form is not a readable one: its first asset's status is a name.
    EXPECT_EQ(refusal(written), "value must be an unsigned number cacheStatus");
}

TEST(ResourceJson, SoundsCarryDurationAndOptionsCollectionsNeither) {
    auto sound = ResourceJsonAdapter::resourceManifestFromJson(resourceJson("sound"));
    // The input has no duration, yet a sound gets 0. A default-made manifest, in the last test of
    // this group, has none at all.
    EXPECT_EQ(sound.duration, 0.0F);
    auto written = ResourceJsonAdapter::resourceManifestToJson(sound);
    EXPECT_EQ(written.at("duration"), 0.0);
    // Options absent from the input are written as an empty object, so a reader of a sound finds
    // an object there and not null.
    EXPECT_EQ(written.at("options"), json::object());

    auto collectionJson = resourceJson("collection");
    collectionJson["options"] = {{"kept", 1}};
    const auto collection = ResourceJsonAdapter::resourceManifestFromJson(collectionJson);
    // A collection keeps its options in memory but does not write them, so they are lost once it
    // goes through JSON.
    EXPECT_EQ(collection.options, (json{{"kept", 1}}));
    written = ResourceJsonAdapter::resourceManifestToJson(collection);
    EXPECT_FALSE(written.contains("options"));
    EXPECT_FALSE(written.contains("duration"));
}

TEST(ResourceJson, AssetsWriteSynchronizedOnlyForAudio) {
    const auto icon = common::JsonUtils::parseAssetManifest(assetJson("icon"));
    // The flag is read for an icon as well; leaving it out happens on writing. A round trip
    // through JSON therefore loses it for types other than audio.
    EXPECT_TRUE(icon.synchronized);
    EXPECT_FALSE(common::JsonUtils::assetManifestToJson(icon).contains("synchronized"));
    // An asset's key is its identifier together with its hash. It survives the round trip, and the
    // same identifier with another hash is a different key.
    const auto key = common::JsonUtils::parseAssetKey(common::JsonUtils::assetKeyToJson(icon.key()));
    EXPECT_EQ(key, icon.key());
    EXPECT_NE(key, (AssetKey{icon.id, "other"}));
}

TEST(ResourceJson, AnAssetsDeclaredSizeIsReadAndANegativeOneRefused) {
    auto sized = assetJson();
    sized["size"] = 1234U;
    EXPECT_EQ(common::JsonUtils::parseAssetManifest(sized).size, 1234U);
    // A negative size must be refused: converted to an unsigned type, -1 would turn into a huge
    // size.
    sized["size"] = -1;
    EXPECT_THROW(common::JsonUtils::parseAssetManifest(sized), std::exception);
}

// The change is applied to a valid voice, so a row describes just what it breaks.
struct ResourceRefusal {
    const char* name;
    std::function<void(json&)> change;
    const char* text;
};

class ResourceJsonRefusals : public ::testing::TestWithParam<ResourceRefusal> {};

TEST_P(ResourceJsonRefusals, RefuseWithTheirText) {
    // Made anew for each row, so one row's change cannot reach the next.
    auto object = resourceJson("voice");
    GetParam().change(object);
    EXPECT_EQ(refusal(object), GetParam().text);
}

// The texts show where reading stops. An array in place of the resource fails like one without
// "id", and an asset that is the number 1 is refused by the asset reader for its own "id". Null
// tags are present but not an array. Status 5 is a proper number outside the enum and gets a
// different text from a status given as a name. The text for "duration" is the JSON library's own,
// so a library that words it differently would fail that row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceJsonRefusals,
    ::testing::Values(
        ResourceRefusal{"NoId", [](json& o) { o.erase("id"); }, "Must be resource id in request"},
        ResourceRefusal{"NotAnObject", [](json& o) { o = json::array(); }, "Must be resource id in request"},
        ResourceRefusal{"TypeWithCapital", [](json& o) { o["type"] = "Sound"; }, "key is not valid"},
        ResourceRefusal{"TagsNull", [](json& o) { o["tags"] = nullptr; }, "field 'tagsField' is not an array"},
        ResourceRefusal{"NoAssets", [](json& o) { o.erase("assets"); }, "cannot find field 'assets'"},
        ResourceRefusal{"TagNotText", [](json& o) { o["tags"] = {1}; }, "items inside field 'tags' are not strings"},
        ResourceRefusal{"StatusFive", [](json& o) { o["cacheStatus"] = 5U; },
                        "Error new unimplemented kestrane::cdsa::domain::CacheItemStatus"},
        ResourceRefusal{"StatusAsName", [](json& o) { o["cacheStatus"] = "Ready"; },
                        "value must be an unsigned number cacheStatus"},
        ResourceRefusal{"AssetNotObject", [](json& o) { o["assets"] = {1}; }, "cannot find field id"},
        ResourceRefusal{"DurationText", [](json& o) { o["duration"] = "1"; },
                        "[json.exception.type_error.302] type must be number, but is string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names match by exact case, so "ready" and "Voice" are unknown. An unknown name throws
// InvalidFormatException, while an unknown number is expected as a std::runtime_error.
TEST(ContentEnums, NamesAndNumbers) {
    EXPECT_THROW(enumFromName<CacheItemStatus>("ready"), common::InvalidFormatException);
    EXPECT_THROW(enumFromName<ResourceType>("Voice"), common::InvalidFormatException);
    EXPECT_EQ(enumFromName<AssetType>("backgroundEffect"), AssetType::backgroundEffect);
    try {
        enumFromNumber<AssetType>(7);
        // Without this the test would pass when nothing is thrown, because the only check on the
        // text is in the handler.
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error new unimplemented kestrane::cdsa::domain::AssetType");
    }
    EXPECT_THROW(enumFromNumber<ResourceType>(-1), std::runtime_error);
    // Going from value to name does not throw: a value outside the enum has no name, and the
    // caller has to handle that.
    EXPECT_EQ(enumName(static_cast<CacheItemStatus>(9)), std::nullopt);
}

TEST(ContentManifests, CopiesAreIndependentAndDefaultsAsDocumented) {
    const ResourceManifest empty;
    EXPECT_EQ(empty.manifestFormatVersion.toString(), "0.1.0");
    EXPECT_TRUE(empty.id.isNil());
    // Default options are null, not an empty object, unlike what a sound without options is
    // written with.
    EXPECT_TRUE(empty.options.is_null());
    EXPECT_FALSE(empty.duration.has_value());

    auto original = ResourceJsonAdapter::resourceManifestFromJson(resourceJson("sound"));
    // The assets are copied by value, so emptying the copy's list leaves the original with its one
    // asset.
    auto copy = original;
    copy.assets.clear();
    EXPECT_EQ(original.assets.size(), 1U);
}

}  // namespace manifest_json_test
}  // namespace kestrane::cdsa::domain
