// The typed JSON field readers and the request readers built on them: what each accepts and the exact
// text of each refusal.
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"

#include "ThrownText.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrane::cdsa {
namespace json_readers_test {

using common::InvalidFormatException;
using domain::messages::MessageHandlerException;
using nlohmann::json;
namespace JsonUtils = common::JsonUtils;

// Lower case with hyphens is the form toString() produces, so parsed identifiers can be compared
// with this text directly.
constexpr const char* kGuid = "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9";

// One refusal: the call and the exact text it must throw. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct RefusalCase {
    const char* name;
    std::function<void()> read;
    const char* text;
};

class JsonReaderRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The whole text is compared and not a fragment, so rewording a message in a reader means changing
// its row here.
TEST_P(JsonReaderRefusals, RefuseWithTheirText) { EXPECT_EQ(testing::thrownText(GetParam().read), GetParam().text); }

// One field for each kind of value the readers must tell apart. 2.0 stays a floating-point value
// in nlohmann::json although it is whole, and "textFloat" is a text that merely looks like a
// number.
const json kObject = {{"text", "x"},
                      {"minus", -1},
                      {"two", 2.0},
                      {"yes", true},
                      {"number", 3},
                      {"id", 7},
                      {"short", "1.2"},
                      {"big", "1.2.256"},
                      {"empty", ""},
                      {"textFloat", "1.5"},
                      {"nilId", "00000000-0000-0000-0000-000000000000"}};

// A root that is not an object reads as one without the field, hence the same text for an array as
// for a missing key. The number readers do not convert: -1, 2.0 and true are all refused as
// unsigned. Version parts end at 255, so "1.2.256" fails. A nil identifier is refused although it
// is well formed. Most of the texts end with the field name; the uuid texts begin with it and end
// with what was found.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderRefusals,
    ::testing::Values(
        RefusalCase{"MissingKey", [] { JsonUtils::parseString(kObject, "absent"); }, "cannot find field absent"},
        RefusalCase{"NotAnObject", [] { JsonUtils::parseString(json::array({1}), "text"); }, "cannot find field text"},
        RefusalCase{"StringOfNumber", [] { JsonUtils::parseString(kObject, "number"); },
                    "value must be an string number"},
        RefusalCase{"BoolOfText", [] { JsonUtils::parseBool(kObject, "text"); }, "value must be a boolean text"},
        RefusalCase{"FloatOfText", [] { JsonUtils::parseFloat(kObject, "textFloat"); },
                    "value must be a float number textFloat"},
        RefusalCase{"UIntOfNegative", [] { JsonUtils::parseUInt(kObject, "minus"); },
                    "value must be an unsigned number minus"},
        RefusalCase{"UIntOfFloat", [] { JsonUtils::parseUInt(kObject, "two"); },
                    "value must be an unsigned number two"},
        RefusalCase{"UIntOfBool", [] { JsonUtils::parseUInt(kObject, "yes"); }, "value must be an unsigned number yes"},
        RefusalCase{"UInt64OfNegative", [] { JsonUtils::parseUInt64(kObject, "minus"); },
                    "value must be an unsigned number minus"},
        RefusalCase{"SemverOfNumber", [] { JsonUtils::parseSemver(kObject, "number"); },
                    "value must be an string number"},
        RefusalCase{"SemverTwoParts", [] { JsonUtils::parseSemver(kObject, "short"); },
                    "value must be a valid semver string short"},
        RefusalCase{"SemverTooBig", [] { JsonUtils::parseSemver(kObject, "big"); },
                    "value must be a valid semver string big"},
        RefusalCase{"UuidOfNumber", [] { JsonUtils::parseUuid(kObject, "id"); },
                    "id value must be an string, while obtained: number"},
        RefusalCase{"UuidEmpty", [] { JsonUtils::parseUuid(kObject, "empty"); },
                    "empty value must be a valid uuid string, while obtained: "},
        RefusalCase{"UuidNil", [] { JsonUtils::parseUuid(kObject, "nilId"); },
                    "nilId value must be a valid uuid string, while obtained: 00000000-0000-0000-0000-000000000000"},
        RefusalCase{"RequiredUuidMissing", [] { domain::requireUuidField(json::object(), "resourceId"); },
                    "Request must have a 'resourceId'"},
        RefusalCase{"RequiredUuidOfArray", [] { domain::requireUuidField(json::array(), "resourceId"); },
                    "Request must have a 'resourceId'"},
        RefusalCase{"RequiredUuidNull",
                    [] {
                        // A field that is present but null passes the check for presence and is
                        // refused for its type, so the text differs from that of a missing field.
                        domain::requireUuidField(json{{"resourceId", nullptr}}, "resourceId");
                    },
                    "resourceId value must be an string, while obtained: null"},
        RefusalCase{"NameMissing", [] { domain::requireResourceName(json::object()); },
                    "Request must have a resource name"},
        RefusalCase{"DescriptionMissing", [] { domain::requireDescription(json::array()); },
                    "Request must have a description"},
        RefusalCase{"IconNotText",
                    [] {
                        // The field is there, so the string reader's text comes through and not
                        // one of the "Request must have" kind.
                        domain::requireIcon(json{{"icon", 3}});
                    },
                    "value must be an string icon"},
        RefusalCase{"ResourceIdMissing",
                    [] {
                        // readResourceId looks for "id". A valid identifier under "resourceId",
                        // the key used with requireUuidField above, does not count.
                        domain::readResourceId(json{{"resourceId", kGuid}});
                    },
                    "Must be resource id in request"},
        RefusalCase{"AudioMissing", [] { domain::readCustomSoundAudio(json::object()); }, "cannot find field 'audio'"},
        RefusalCase{"AudioNotObject",
                    [] {
                        // The number 1 satisfies the check that "audio" exists, but it has no
                        // fields, so the refusal names the first one missed, "duration".
                        domain::readCustomSoundAudio(json{{"audio", 1}});
                    },
                    "cannot find field duration"},
        RefusalCase{
            "AudioWithoutHash",
            [] {
                // Everything but the hash is given, so the text shows that a hash is required as
                // well.
                domain::readCustomSoundAudio(json{{"audio", {{"duration", 2}, {"path", "p"}, {"filename", "f"}}}});
            },
            "cannot find field hash"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReaders, ReadWhatTheyAccept) {
    // A whole number is accepted where a float is asked for; the reverse, 2.0 as an unsigned
    // number, is refused above.
    EXPECT_EQ(JsonUtils::parseFloat(kObject, "number"), 3.0F);
    // parseUInt keeps the low 32 bits and does not refuse larger numbers: 4294967297 is 2^32 + 1
    // and reads as 1. Values that may exceed 32 bits need parseUInt64, as in the next line.
    EXPECT_EQ(JsonUtils::parseUInt(json{{"n", (1ULL << 32) + 1}}, "n"), 1U);
    EXPECT_EQ(JsonUtils::parseUInt64(json{{"n", (1ULL << 40)}}, "n"), 1ULL << 40);
    const auto beta = JsonUtils::parseSemver(json{{"v", "1.2.3-beta.4"}}, "v");
    EXPECT_EQ(beta, (agents::bus::SemanticVersion{1, 2, 3, agents::bus::PreReleaseKind::Beta, 4}));
    // The identifier ends at the first "|"; the text behind it is ignored and does not make the
    // value invalid.
    EXPECT_EQ(JsonUtils::parseUuid(json{{"id", std::string(kGuid) + "|extra|text"}}, "id").toString(), kGuid);
    // The optional reader treats a value of the wrong type as absent, where parseString would
    // throw.
    EXPECT_EQ(JsonUtils::parseOptionalString(kObject, "number"), std::nullopt);
    EXPECT_EQ(JsonUtils::parseOptionalString(kObject, "text"), "x");
    EXPECT_EQ(domain::requireIcon(json{{"icon", ""}}), "");
    // The path leads to a text, not to a section, and yields null instead of that text.
    EXPECT_TRUE(common::getConfigSection(kObject, "$.text").is_null());
    EXPECT_EQ(common::getConfigSection(kObject, ""), kObject);
}

// The value passes through a float: 0.1 becomes about 0.10000000149 when widened back to double. A
// comparison with the literal 0.1 would fail, so the expectation takes the same route.
TEST(JsonReaders, CustomSoundDurationIsTheNearestFloatWidened) {
    const auto audio = domain::readCustomSoundAudio(
        json{{"audio", {{"duration", 0.1}, {"path", "p"}, {"filename", "f"}, {"hash", "h"}}}});
    EXPECT_EQ(audio.duration, static_cast<double>(0.1F));
    EXPECT_EQ(audio.filename, "f");
}

// The other fields keep their defaults, so the readers under test can depend on nothing but the
// object.
domain::CDSAMessage requestWith(json object) {
    domain::CDSAMessage request;
    request.envelope.object = std::move(object);
    return request;
}

// A request without an object is made as it is, never by moving in an empty optional json: that makes GCC 12
// warn falsely (-Wmaybe-uninitialized) about the json it does not hold.
domain::CDSAMessage requestWithoutObject() { return {}; }

TEST(RequestReaders, ObjectAndArrayChecks) {
    EXPECT_EQ(testing::thrownText([] { domain::requireObject(requestWithoutObject()); }), "Invalid object");
    // An empty JSON object counts as present, but it is not an array, so the stricter check
    // refuses it with its own text.
    EXPECT_EQ(testing::thrownText([] { domain::requireArrayObject(requestWith(json::object())); }), "Invalid array");
    EXPECT_EQ(testing::thrownText([] { domain::requireArrayObject(requestWith(json::array())); }), "");
    // thrownText yields just the text, so the numeric code needs a catch of its own. That the call
    // throws has been established by the first check of this test.
    try {
        domain::requireObject(requestWithoutObject());
    } catch (const MessageHandlerException& error) {
        EXPECT_EQ(error.code(), -95);
    }
}

TEST(RequestReaders, EntriesOfArraysObjectsAndScalars) {
    // An empty array is a valid request for nothing: the result is an empty list, not an error.
    EXPECT_TRUE(domain::readResourceIdRequests(requestWith(json::array())).empty());
    EXPECT_TRUE(domain::readAssetRequests(requestWith(json::array())).empty());
    // The same identifier given twice yields two entries; the reader does not remove duplicates.
    const auto ids = domain::readResourceIdRequests(requestWith(json::array({{{"id", kGuid}}, {{"id", kGuid}}})));
    ASSERT_EQ(ids.size(), 2U);
    EXPECT_EQ(ids[1].toString(), kGuid);
    // An object is accepted in place of an array. Its values are the entries, and the key "first"
    // plays no part in the result.
    const auto keys = domain::readAssetRequests(requestWith(json{{"first", {{"id", kGuid}, {"hash", "abc"}}}}));
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(keys[0].hash, "abc");
    // One entry without an id refuses the whole request; it is not skipped to return the rest.
    EXPECT_EQ(testing::thrownText([] {
                  domain::readResourceIdRequests(requestWith(json::array({json{{"name", "x"}}})));
              }),
              "Must be resource id in request");
    EXPECT_EQ(testing::thrownText([] {
                  domain::readAssetRequests(requestWith(json::array({json{{"id", kGuid}}})));
              }),
              "cannot find field hash");
}

// The default is true: with no object, with an array or with the field absent, assets are
// downloaded. It takes an explicit false to turn that off.
TEST(RequestReaders, DownloadAssetsIsRequestedUnlessSaidOtherwise) {
    EXPECT_TRUE(domain::isDownloadAssetsRequested(requestWithoutObject()));
    EXPECT_TRUE(domain::isDownloadAssetsRequested(requestWith(json::array())));
    EXPECT_TRUE(domain::isDownloadAssetsRequested(requestWith(json::object())));
    EXPECT_FALSE(domain::isDownloadAssetsRequested(requestWith(json{{"downloadAssets", false}})));
    // A value of the wrong type raises nlohmann's own type_error and not InvalidFormatException,
    // so a caller that catches just the latter would not see it.
    EXPECT_THROW(domain::isDownloadAssetsRequested(requestWith(json{{"downloadAssets", "no"}})),
                 nlohmann::json::type_error);
}

}  // namespace json_readers_test
}  // namespace kestrane::cdsa
