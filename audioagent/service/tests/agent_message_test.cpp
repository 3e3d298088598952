/*
 * Checks, without a running bus, how a bus message is parsed into an agent message and written
 * back. messageWith wraps a JSON payload in a fixed envelope, and parseAgentMessage turns it into
 * either a value or an error with a code and a text. Refused payloads sit in a table that feeds
 * one parameterized test. The remaining tests cover accepted payloads, the writers toMessage and
 * makeReplyMessage, and the readRequired functions that take single parameters from a JSON object.
 */
#include "kestrane/audioagent/service/AgentMessage.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace agent_message_test {

namespace bus = agents::bus;
using nlohmann::json;

// Lower case with dashes, as uuid().toString() writes it, so a parsed id compares equal to it
// whatever spelling was sent.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The 7 comes back as source.sourceId, and the three bytes form one raw part, so rawData has size
// 1.
bus::Message messageWith(json payload) {
    return bus::Message{{bus::toNumber(bus::Channel::Commands), 7, 1}, std::move(payload), {{1, 2, 3}}};
}

struct RefusedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    json payload;
    std::int32_t code;
    std::string description;
};

class RefusedEnvelope : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedEnvelope, FailsWithTheCodeAndText) {
    const auto parsed = parseAgentMessage(messageWith(GetParam().payload));
    // Stops here on success, since the lines below read the error.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, GetParam().code);
    EXPECT_EQ(parsed.error().description, GetParam().description);
}

// The JSON library's own wording, completed by the actual type's name: an id of 5 ends in
// "number". Rewording in the library would break these cases.
const std::string kTypeError = "[json.exception.type_error.302] type must be string, but is ";

// Code 22 marks an absent parameter, 12 one that is present but unusable, 23 an absent payload. An
// array has no keys, so it fails as a missing id. The nil UUID is refused although it is well
// formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedEnvelope,
    ::testing::Values(
        RefusedCase{"NoPayload", nullptr, 23, "Message's payload is missing"},
        RefusedCase{"ArrayPayload", json::array({1}), 22,
                    "Error parsing Payload's `id` parameter, details: Required parameter=id is missing!"},
        RefusedCase{"NilId",
                    {{"id", "00000000-0000-0000-0000-000000000000"}, {"type", "x"}},
                    12,
                    "Error parsing Payload's `id` parameter, details: The parameter `id` has invalid UUID format"},
        RefusedCase{"NumericId",
                    {{"id", 5}, {"type", "x"}},
                    12,
                    "Error parsing Payload's `id` parameter, details: Can't parse JSON value with key=id, error=" +
                        kTypeError + "number"},
        RefusedCase{"NullType",
                    {{"id", kId}, {"type", nullptr}},
                    12,
                    "Error parsing Payload's `type` parameter, details: Can't parse JSON value with key=type, error=" +
                        kTypeError + "null"},
        RefusedCase{"ErrorWithoutDescription",
                    {{"id", kId}, {"type", "x"}, {"error", {{"code", 3}}}},
                    22,
                    "Error parsing Payload's `error.description` parameter, details: Required parameter=description is "
                    "missing!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentMessage, ReadsTheEnvelopeLenientlyForTheIdentity) {
    const auto parsed = parseAgentMessage(messageWith({{"id", "0F8FAD5BD9CB469FA16570867728950E"},
                                                       {"type", ""},
                                                       {"sourceType", "audioagent"},
                                                       {"sourceVersion", "1.2"},
                                                       {"error", nullptr},
                                                       {"object", nullptr}}));
    ASSERT_TRUE(parsed.ok());
    const auto& message = parsed.value();
    EXPECT_EQ(message.id.uuid().toString(), kId);
    EXPECT_EQ(message.id.text(), "0F8FAD5BD9CB469FA16570867728950E");
    EXPECT_EQ(message.source.sourceId, 7u);
    // Matching is case-sensitive: "audioagent" gives Unknown, not an error.
    EXPECT_EQ(message.source.sourceType, bus::SourceType::Unknown);
    // "1.2" lacks its third number and becomes 0.0.0, not 1.2.0.
    EXPECT_EQ(message.source.sourceVersion, (bus::SemanticVersion{0, 0, 0, bus::PreReleaseKind::None, 0}));
    // An explicit null counts as absent.
    EXPECT_FALSE(message.error);
    EXPECT_FALSE(message.object);
    EXPECT_EQ(message.rawData.size(), 1u);
}

TEST(AgentMessage, RoundTripsThroughTheWriters) {
    const auto parsed = parseAgentMessage(messageWith({{"id", kId},
                                                       {"type", "selectVoice"},
                                                       {"sourceType", "AudioAgent"},
                                                       {"sourceVersion", "1.2.3-beta.4"},
                                                       {"error", {{"code", -2}, {"description", "bad"}}},
                                                       {"object", {{"a", 1}}}}));
    ASSERT_TRUE(parsed.ok());
    const auto back = parsed.value().toMessage();
    EXPECT_EQ(back.payload["sourceType"], "AudioAgent");
    EXPECT_EQ(back.payload["sourceVersion"], "1.2.3-beta.4");
    EXPECT_EQ(back.payload["error"]["code"], 4294967294u);  // the code's 32 bits, unsigned
    EXPECT_EQ(back.payload["object"], (json{{"a", 1}}));
    // The incoming raw part is not written back.
    EXPECT_TRUE(back.rawData.empty());

    const auto reply = makeReplyMessage(parsed.value());
    EXPECT_EQ(reply.header.channel, bus::toNumber(bus::Channel::Responses));
    // Compares the whole payload, so carrying over the request's error or object would fail.
    EXPECT_EQ(reply.payload, (json{{"id", kId}, {"type", "selectVoice"}}));
}

TEST(RequiredParameters, ConvertNumbersAndBooleansAsTheProtocolAllows) {
    const json object{{"f", 3.7}, {"b", true}, {"big", 4294967297LL}, {"t", "x"}, {"huge", 1e12}};
    // The fraction is cut off, not rounded.
    EXPECT_EQ(readRequiredInt(object, "f").value(), 3);
    EXPECT_EQ(readRequiredInt(object, "b").value(), 1);
    EXPECT_EQ(readRequiredInt(object, "big").value(), 1);  // low 32 bits
    EXPECT_FLOAT_EQ(readRequiredFloat(object, "b").value(), 1.0f);
    // A float outside the 32-bit range is refused, whereas the integer above wraps: 4294967297 is
    // 2^32 + 1, which leaves 1.
    EXPECT_EQ(readRequiredInt(object, "huge").error().code, 12);
    // Conversion goes one way: true reads as 1, but 1 does not read as a boolean.
    EXPECT_EQ(readRequiredBool(json{{"loop", 1}}, "loop").error().code, 12);
    EXPECT_EQ(readRequiredText(object, "missing").error().description, "Required parameter=missing is missing!");
}

}  // namespace agent_message_test
}  // namespace kestrane::audioagent
