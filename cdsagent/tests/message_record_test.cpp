// The agent's message record: its defaults, the envelope as it travels, raw data with CRC-32, the
// notifications and the identifier texts and lists.
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/cdsagent/common/Crc32.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/ContentJson.hpp"
#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrane::cdsa::domain {
namespace message_record_test {

namespace bus = agents::bus;
using nlohmann::json;

// Already in lower case with hyphens, so the checks on a reply's id can compare the text as it
// stands.
constexpr const char* kRequestId = "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9";

// The smallest payload the tests need: it has no object, error or rawDataInfo, which the tests add
// one at a time.
json incomingPayload() {
    return {{"type", "getCollections"},
            {"id", kRequestId},
            {"sourceType", "UI"},
            {"sourceVersion", "1.2.3"},
            {"sourceUuid", "99999999-8888-4777-8666-555555555555"}};
}

// The request is made by converting a bus message, as a received one would be, so the replies
// below also rely on that conversion. 105 is the sender's number and comes back as sourceId.
CDSAMessage request() {
    return fromBusMessage(bus::Message{{bus::toNumber(bus::Channel::Commands), 105, 1}, incomingPayload(), {}});
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crc32, StandardCheckValueAndEmptyRange) {
    // 0xCBF43926 is the published check value of the common CRC-32 for these nine digits. It fixes
    // polynomial, bit order and final inversion at once. For no bytes the initial and final
    // inversions cancel out, which gives 0.
    EXPECT_EQ(common::crc32(bytes("123456789")), 0xCBF43926U);
    EXPECT_EQ(common::crc32({}), 0U);
}

TEST(MessageRecord, NewRecordsCarryTheAgentsIdentity) {
    const CDSAMessage fresh;
    EXPECT_EQ(fresh.channel, 0U);
    EXPECT_EQ(fresh.protocolVersion, 1U);
    EXPECT_TRUE(fresh.envelope.id.isNil());
    // Nothing was set on the record, so the source fields come from the agent's own defaults.
    const auto payload = toBusMessage(fresh).payload;
    EXPECT_EQ(payload.at("sourceType"), "CDSAgent");
    EXPECT_EQ(payload.at("sourceVersion"), "0.7.37");
    EXPECT_EQ(payload.at("sourceUuid"), processUuid().toString());
    // An empty raw data list is written as null, while error and object are left out altogether. A
    // receiver must expect both ways of saying "none".
    EXPECT_TRUE(payload.at("rawDataInfo").is_null());
    EXPECT_FALSE(payload.contains("error"));
    EXPECT_FALSE(payload.contains("object"));
}

// The type and id carry over so that the sender can match the answer to its request, whereas the
// channel does not: a reply goes out on Responses and an error on Errors, though the request came
// in on Commands.
TEST(MessageRecord, RepliesKeepTheRequestsTypeAndId) {
    const auto incoming = request();
    EXPECT_EQ(incoming.sourceId, 105U);
    const auto reply = makeReply(incoming);
    EXPECT_EQ(reply.channel, bus::toNumber(bus::Channel::Responses));
    EXPECT_EQ(reply.envelope.type, "getCollections");
    EXPECT_EQ(reply.envelope.id.text(), kRequestId);
    EXPECT_FALSE(reply.envelope.error.has_value());
    EXPECT_FALSE(reply.envelope.object.has_value());

    // The braces in the description must arrive unchanged, which would not hold if the text were
    // used as a format string.
    const auto error = makeErrorReply(incoming, -100, "boom {}");
    EXPECT_EQ(error.channel, bus::toNumber(bus::Channel::Errors));
    const auto payload = toBusMessage(error).payload;
    // A negative code travels as its unsigned 32-bit value: 4294967296 - 100 = 4294967196. Reading
    // it back gives -100 again.
    EXPECT_EQ(payload.at("error").at("code"), 4294967196U);
    EXPECT_EQ(payload.at("error").at("description"), "boom {}");
    EXPECT_EQ(parseMessageEnvelope(payload).error->code, -100);
}

TEST(MessageRecord, ErrorCodesReadInEitherForm) {
    auto payload = incomingPayload();
    // 4294967201 is 4294967296 - 95, so the unsigned form reads as -95, the same as the plain
    // negative number below.
    payload["error"] = {{"code", 4294967201U}};
    EXPECT_EQ(parseMessageEnvelope(payload).error, (MessageError{-95, std::nullopt}));
    // A description that is not a text is dropped and the error is kept, so a badly formed
    // description does not hide the code.
    payload["error"] = {{"code", -95}, {"description", 7}};
    EXPECT_EQ(parseMessageEnvelope(payload).error, (MessageError{-95, std::nullopt}));
    payload["error"] = nullptr;
    EXPECT_FALSE(parseMessageEnvelope(payload).error.has_value());
}

TEST(MessageRecord, EnvelopeFieldsAndTheirRefusals) {
    auto payload = incomingPayload();
    // An envelope without a sourceUuid is given the uuid of the reading process instead of being
    // refused.
    payload.erase("sourceUuid");
    payload["object"] = nullptr;
    payload["rawDataInfo"] = nullptr;
    const auto envelope = parseMessageEnvelope(payload);
    EXPECT_EQ(envelope.sourceUuid, processUuid());
    EXPECT_FALSE(envelope.object.has_value());
    EXPECT_TRUE(envelope.rawDataInfo.empty());

    // Null passes as "no raw data", but an object is refused even when it is empty.
    payload["rawDataInfo"] = json::object();
    try {
        parseMessageEnvelope(payload);
        // ADD_FAILURE lets the test go on to the version check below; FAIL would leave the
        // function here.
        ADD_FAILURE() << "a rawDataInfo object was taken";
    } catch (const common::InvalidFormatException& error) {
        EXPECT_STREQ(error.what(), "field 'rawDataInfo' is not an array");
    }
    // Removed so that the next refusal can come from the two-part version alone.
    payload.erase("rawDataInfo");
    payload["sourceVersion"] = "1.2";
    EXPECT_THROW(parseMessageEnvelope(payload), common::InvalidFormatException);
}

TEST(MessageRecord, RawDataPartsAreIndexedAndChecksummedAndTravel) {
    auto reply = makeReply(request());
    json entry = json::object();
    // The index returned is the part's position in the message, counted from 0. The indexed
    // variant also writes it into the JSON entry, which is how a receiver finds the bytes that
    // belong to that entry.
    EXPECT_EQ(attachRawData(reply, bytes("first")), 0U);
    EXPECT_EQ(attachRawDataIndexed(entry, reply, bytes("second part")), 1U);
    EXPECT_EQ(entry.at("rawDataIndex"), 1U);
    // The three values are the index, the length (the text "second part" has 11 bytes) and the
    // checksum of those bytes.
    EXPECT_EQ(reply.envelope.rawDataInfo[1], (RawDataInfo{1, 11, common::crc32(bytes("second part"))}));

    // What the agent sends passes the bus's own checks and comes back whole.
    const auto wire = toBusMessage(reply);
    std::vector<std::vector<std::uint8_t>> frames = bus::encodeFrames(wire);
    std::vector<bus::FrameBytes> views(frames.begin(), frames.end());
    const auto back = fromBusMessage(bus::decodeFrames(views));
    EXPECT_EQ(back.envelope.rawDataInfo, reply.envelope.rawDataInfo);
    EXPECT_EQ(back.rawData, reply.rawData);
}

// The marker is found anywhere in a longer text, but the case must match and one missing letter is
// enough to fail.
TEST(MessageRecord, LimitReachedIsFoundAnywhereExactly) {
    EXPECT_TRUE(isLimitReached("limit_reached"));
    EXPECT_TRUE(isLimitReached("error: sound limit_reached for user"));
    EXPECT_FALSE(isLimitReached("LIMIT_REACHED"));
    EXPECT_FALSE(isLimitReached("limit_reache"));
}

// The identifier is given in capitals on purpose: the notices below must show it in lower case.
// The payload is a parameter because the size in the notice and the raw data part depend on it.
Asset sampleAsset(std::vector<std::uint8_t> payload) {
    Asset asset;
    asset.manifest.id = bus::Uuid::fromText("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    asset.manifest.hash = "f00d";
    asset.manifest.name = "icon.png";
    asset.manifest.type = AssetType::icon;
    asset.payload = std::move(payload);
    return asset;
}

TEST(ContentNotifications, CarryTheRequestIdAndSortedKeys) {
    // Spelled as a sender may spell it, which is how the notices of its request must carry it.
    constexpr const char* kSpelledRequestId = "0A1B2C3D4E5F40618293A4B5C6D7E8F9";
    const auto requestId = bus::MessageId::fromText(kSpelledRequestId);
    const auto available = toBusMessage(assetAvailableMessage(sampleAsset({}), requestId));
    EXPECT_EQ(available.header.channel, bus::toNumber(bus::Channel::Events));
    // A MessageId keeps the sender's spelling, here capitals without hyphens, so the sender can
    // compare it as text. The resource and asset identifiers below are written in the normal form
    // instead.
    EXPECT_EQ(available.payload.at("id"), kSpelledRequestId);
    // nlohmann::json keeps object keys sorted, so the dump can be compared as one text. The size
    // of 0 matches the empty payload.
    EXPECT_EQ(available.payload.at("object").dump(),
              R"({"hash":"f00d","id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","name":"icon.png","size":0})");

    ResourceManifest resource;
    resource.id = requestId.uuid();
    const auto ui = resourceUIAvailableMessage(resource, sampleAsset(bytes("png")), requestId);
    // The icon's bytes travel as a single raw data part, with index 0 and a checksum over the
    // three bytes of "png".
    EXPECT_EQ(ui.envelope.rawDataInfo.size(), 1U);
    EXPECT_EQ(ui.envelope.rawDataInfo[0].index, 0U);
    EXPECT_EQ(ui.envelope.rawDataInfo[0].checksum, common::crc32(bytes("png")));

    // The identifier is read without hyphens and in capitals, and written in the hyphenated
    // lower-case form.
    const auto removed =
        toBusMessage(resourceRemovedMessage(bus::Uuid::fromText("AAAAAAAABBBB4CCC8DDDEEEEEEEEEEEE"), requestId));
    EXPECT_EQ(removed.payload.at("object").dump(), R"({"resourceId":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})");
    EXPECT_EQ(removed.payload.at("type"), "ResourceRemoved");
}

TEST(ContentJson, IdentifierTextsListsAndBatches) {
    EXPECT_EQ(guidToJson(bus::Uuid()), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(resourceTypeText(ResourceType::collection), "collection");
    EXPECT_EQ(resourceTypeText(static_cast<ResourceType>(255)), "");
    // No parameters give an empty array and not null. With some, the object turns into a list of
    // pairs: {"pitch": 2} becomes one entry with a name and a value.
    EXPECT_EQ(customVoiceParametersToJson({}), json::array());
    EXPECT_EQ(customVoiceParametersToJson({{"pitch", 2}}).dump(), R"([{"name":"pitch","value":2}])");

    std::vector<bus::Uuid> ids;
    for (int index = 0; index < 25; ++index)
        ids.push_back(bus::Uuid::generate());
    // 25 identifiers in batches of 10 make 10, 10 and 5, so the last batch may be short.
    const auto batches = splitIntoBatches(ids, 10);
    ASSERT_EQ(batches.size(), 3U);
    EXPECT_EQ(batches[2].size(), 5U);
    // An exact multiple leaves no empty batch at the end: 20 identifiers give two.
    EXPECT_EQ(splitIntoBatches(std::vector<bus::Uuid>(ids.begin(), ids.begin() + 20), 10).size(), 2U);
    EXPECT_TRUE(splitIntoBatches({}, 10).empty());

    EXPECT_EQ(joinIds(std::span(ids.data(), 1), ""), ids[0].toString());
    EXPECT_EQ(joinIds(std::span(ids.data(), 2), ""), ids[0].toString() + "," + ids[1].toString());
    // With no identifiers the starting text comes back without a trailing comma. With one, a comma
    // is put between them, so a list can be built up over several calls.
    EXPECT_EQ(joinIds({}, "start"), "start");
    EXPECT_EQ(joinIds(std::span(ids.data(), 1), "start"), "start," + ids[0].toString());
}

}  // namespace message_record_test
}  // namespace kestrane::cdsa::domain
