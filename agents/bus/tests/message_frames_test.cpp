/*
 * Checks how a Message becomes frames and comes back: a 12-byte header, a JSON envelope, then one
 * frame for each raw data part. Round trips go through encodeFrames and decodeFrames, while
 * hand-built frames test what the decoder must refuse. Further suites hold the envelope's reader
 * and writer to the results of the JSON library's own parse and dump. The limits on bytes, depth
 * and elements are tested at the limit and one beyond it, so both sides move with the constants.
 */
#include "kestrane/bus/MessageFrames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::agents::bus {
namespace message_frames_test {

using Frames = std::vector<std::vector<std::uint8_t>>;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The frames are kept alive by the caller until decodeFrames has returned; a temporary passed in
// the same expression lives long enough.
std::vector<FrameBytes> viewsOf(const Frames& frames) { return {frames.begin(), frames.end()}; }

// Builds the list that declares the raw parts, where index and size have to match the frames that
// follow. The hash is 7 whatever the bytes are, so the round trips also expect decoding to accept
// a hash that was not computed from them.
nlohmann::json rawDataInfo(const std::vector<RawDataPart>& parts) {
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t index = 0; index < parts.size(); ++index) {
        entries.push_back({{"index", index}, {"size", parts[index].size()}, {"hash", 7}});
    }
    return entries;
}

Message messageWith(Channel channel, std::vector<RawDataPart> parts) {
    Message message;
    message.header = {toNumber(channel), 102, kProtocolVersion};
    message.payload = {{"type", "selectVoice"},
                       {"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                       {"object", {{"name", "Robot ✓"}, {"gain", -3.5}}},
                       {"sourceType", "UI"}};
    // Without parts the key is left out entirely. The list has to be built before the parts are
    // moved away below, or it would be empty: parts of 8 and 4 bytes give entries with index 0,
    // size 8 and index 1, size 4.
    if (!parts.empty())
        message.payload["rawDataInfo"] = rawDataInfo(parts);
    message.rawData = std::move(parts);
    return message;
}

// The name becomes the suffix of the test's name, so it must be unique in its suite and made of
// letters, digits or underscores.
struct RoundTripCase {
    const char* name;
    Message message;
};

class FrameRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(FrameRoundTrip, DecodingTheEncodedFramesGivesTheSameMessage) {
    const Message& original = GetParam().message;
    const Frames frames = encodeFrames(original);
    // Header and envelope make 2 frames, and a part of zero bytes still counts as a frame.
    ASSERT_EQ(frames.size(), 2 + original.rawData.size());
    EXPECT_EQ(decodeFrames(viewsOf(frames)), original);
}

// EmptyRawPart passes one part without bytes, not an empty list of parts. NullPayload shows that
// an envelope may be plain null. EveryHeaderBitSet uses a sender and a version far from the usual
// ones: decoding has to return both as they are, and only the channel's number is held to a range,
// as UnknownChannel shows further down.
INSTANTIATE_TEST_SUITE_P(
    Messages, FrameRoundTrip,
    testing::Values(
        RoundTripCase{"NoRawParts", messageWith(Channel::Commands, {})},
        RoundTripCase{"RawParts", messageWith(Channel::Responses, {bytesOf("<voice/>"), {0x00, 0xff, 0x10, 0x00}})},
        RoundTripCase{"EmptyRawPart", messageWith(Channel::Events, {{}})},
        RoundTripCase{"NullPayload", Message{{toNumber(Channel::Stats), 0, 1}, nullptr, {}}},
        RoundTripCase{"EveryHeaderBitSet",
                      Message{{toNumber(Channel::Undefined), 0xffffffffu, 0xfffffffeu}, {{"type", "x"}}, {}}}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(MessageFrames, HeaderIsThreeBigEndianWords) {
    // The sender 0x01020304 has four different bytes, so a wrong byte order shows at once; channel
    // 4 and version 1 fill the words on either side.
    const Frames frames = encodeFrames(Message{{toNumber(Channel::Commands), 0x01020304, 1}, {{"type", "t"}}, {}});
    EXPECT_EQ(frames[0], (std::vector<std::uint8_t>{0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 1}));
    EXPECT_EQ(std::string(frames[1].begin(), frames[1].end()), R"({"type":"t"})");
}

TEST(MessageFrames, ChannelPrefixIsTheHeadersFirstWord) {
    const Frames frames = encodeFrames(Message{{toNumber(Channel::Errors), 9, 1}, nullptr, {}});
    const auto prefix = channelPrefix(Channel::Errors);
    // Comparing just the prefix's own length against the header ties the two encodings together:
    // if the header's first word changed, a subscription by channel would stop matching.
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), frames[0].begin()));
}

struct BadInputCase {
    const char* name;
    Frames frames;
};

// Channel 4, sender 102, version 1: a header that decodes, so a refusal in the cases that use it
// comes from what follows the header.
const std::vector<std::uint8_t> kGoodHeader{0, 0, 0, 4, 0, 0, 0, 102, 0, 0, 0, 1};

Frames framesOf(std::vector<std::uint8_t> header, std::string_view envelope, Frames raw = {}) {
    Frames frames{std::move(header), bytesOf(envelope)};
    frames.insert(frames.end(), raw.begin(), raw.end());
    return frames;
}

// An envelope whose "id" is an array nested so that the whole envelope is depth levels deep.
std::string envelopeNested(std::size_t depth) {
    // The outer object is itself one level, hence depth - 1 brackets: a depth of 3 gives
    // {"type":"t","id":[[]]}. The depth must be at least 2, as with no brackets "id" would have no
    // value and the text would not be JSON.
    return R"({"type":"t","id":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// An envelope holding `elements` values in all: itself, its two members and the items of its list.
std::string envelopeWithElements(std::size_t elements) {
    // Three elements are the object, "t" and the list itself; the rest are zeros with commas
    // between them. For 5 elements the list has 2 * 2 - 1 = 3 characters, "0,0". At least 4
    // elements are needed, because for 3 the unsigned length would wrap around.
    std::string list(2 * (elements - 3) - 1, ',');
    for (std::size_t index = 0; index < list.size(); index += 2)
        list[index] = '0';
    return R"({"type":"t","list":[)" + list + "]}";
}

std::string envelopeOfBytes(std::size_t bytes) {
    // Measures the text around the padding, 21 bytes, so a request for 30 bytes pads with 9. Fewer
    // than 21 would wrap the unsigned subtraction.
    const std::string frame = R"({"type":"t","pad":""})";
    return R"({"type":"t","pad":")" + std::string(bytes - frame.size(), 'x') + R"("})";
}

class BadFrames : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadFrames, AreRejectedWithAFormatError) {
    // The exact type matters: an exception of the JSON library that got through unconverted would
    // fail this test.
    EXPECT_THROW(decodeFrames(viewsOf(GetParam().frames)), MessageFormatError);
}

// The raw part cases pair a frame of 2 bytes with a declaration that has another size, another
// index, a size given as text or no entry. The last two aim at the check of the limits itself. A
// byte order mark in front must not keep the elements from being counted. In the escaped quote
// case the text is t", and a scan that took \" for its end would misjudge which brackets are text;
// the object plus kMaxEnvelopeDepth arrays is one level too deep.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrames,
    testing::Values(
        BadInputCase{"NoFrames", {}}, BadInputCase{"HeaderOnly", {kGoodHeader}},
        BadInputCase{"ShortHeader", framesOf({0, 0, 0, 4, 0, 0, 0, 102, 0, 0, 0}, R"({"type":"t"})")},
        BadInputCase{"LongHeader", framesOf({0, 0, 0, 4, 0, 0, 0, 102, 0, 0, 0, 1, 0}, R"({"type":"t"})")},
        BadInputCase{"UnknownChannel", framesOf({0, 0, 0, 9, 0, 0, 0, 102, 0, 0, 0, 1}, R"({"type":"t"})")},
        BadInputCase{"InvalidJson", framesOf(kGoodHeader, R"({"type":)")},
        BadInputCase{"EmptyEnvelope", framesOf(kGoodHeader, "")},
        BadInputCase{"InvalidUtf8", framesOf(kGoodHeader, "{\"type\":\"\xff\"}")},
        BadInputCase{"EnvelopeIsArray", framesOf(kGoodHeader, R"(["type"])")},
        BadInputCase{"TypeIsNumber", framesOf(kGoodHeader, R"({"type":4})")},
        BadInputCase{"RawDataInfoIsObject", framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":{}})")},
        BadInputCase{"RawPartWithoutInfo", framesOf(kGoodHeader, R"({"type":"t"})", {{1, 2}})},
        BadInputCase{"InfoWithoutRawPart",
                     framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":[{"index":0,"size":2}]})")},
        BadInputCase{"SizeMismatch",
                     framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":[{"index":0,"size":3}]})", {{1, 2}})},
        BadInputCase{"IndexMismatch",
                     framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":[{"index":1,"size":2}]})", {{1, 2}})},
        BadInputCase{"SizeIsText",
                     framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":[{"index":0,"size":"2"}]})", {{1, 2}})},
        BadInputCase{"EntryIsNumber", framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":[2]})", {{1, 2}})},
        BadInputCase{"DoubleBeyondRange", framesOf(kGoodHeader, R"({"type":"t","huge":1e400})")},
        BadInputCase{"NestedOneLevelTooDeep", framesOf(kGoodHeader, envelopeNested(kMaxEnvelopeDepth + 1))},
        BadInputCase{"IdNestedAHundredThousandDeep", framesOf(kGoodHeader, envelopeNested(100'000))},
        BadInputCase{"OneByteBeyondTheLimit", framesOf(kGoodHeader, envelopeOfBytes(kMaxEnvelopeBytes + 1))},
        BadInputCase{"OneElementBeyondTheLimit", framesOf(kGoodHeader, envelopeWithElements(kMaxEnvelopeElements + 1))},
        BadInputCase{"ElementsBeyondTheLimitBehindAByteOrderMark",
                     framesOf(kGoodHeader, "\xEF\xBB\xBF" + envelopeWithElements(kMaxEnvelopeElements + 1))},
        BadInputCase{"TooDeepAfterAnEscapedQuote",
                     framesOf(kGoodHeader, R"({"type":"t\"","id":)" + std::string(kMaxEnvelopeDepth, '[') +
                                               std::string(kMaxEnvelopeDepth, ']') + "}")}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// Also serves the reader and writer suites below, where the text may be any JSON value and need
// not be nested.
struct NestingCase {
    const char* name;
    std::string envelope;
};

class AcceptedNesting : public testing::TestWithParam<NestingCase> {};

TEST_P(AcceptedNesting, Decodes) { EXPECT_NO_THROW(decodeFrames(viewsOf(framesOf(kGoodHeader, GetParam().envelope)))); }

// The limits themselves are still accepted. Commas and brackets inside a string count neither as
// elements nor as levels. In the last case "t\\" ends at its second quote, since the backslash
// before it is itself escaped; a scan that missed this would take the 1000 brackets of "id" for
// nesting.
INSTANTIATE_TEST_SUITE_P(Envelopes, AcceptedNesting,
                         testing::Values(NestingCase{"AtTheLimit", envelopeNested(kMaxEnvelopeDepth)},
                                         NestingCase{"BytesAtTheLimit", envelopeOfBytes(kMaxEnvelopeBytes)},
                                         NestingCase{"ElementsAtTheLimit", envelopeWithElements(kMaxEnvelopeElements)},
                                         NestingCase{"CommasAndBracketsInsideText",
                                                     R"({"type":"t","id":")" + std::string(300'000, ',') +
                                                         std::string(1000, '{') + R"("})"},
                                         NestingCase{"BracketsInsideText",
                                                     R"({"type":"t","id":")" + std::string(1000, '[') + R"("})"},
                                         NestingCase{"BracketsAfterAnEscapedBackslash",
                                                     R"({"type":"t\\","id":")" + std::string(1000, '[') + R"("})"}),
                         [](const testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

// The envelope reader is a fast parser with the complete one as fallback; both together must read
// every text as the complete one alone does, number kinds included.
class EnvelopeValue : public testing::TestWithParam<NestingCase> {};

TEST_P(EnvelopeValue, IsWhatTheStandardParserReads) {
    const nlohmann::json expected = nlohmann::json::parse(GetParam().envelope);
    const nlohmann::json decoded = decodeFrames(viewsOf(framesOf(kGoodHeader, GetParam().envelope))).payload;
    // Equality alone is too weak here, as the library compares numbers across kinds and finds 2
    // equal to 2.0. The dump tells those two apart, and the type check below separates signed from
    // unsigned integers, which print alike.
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(decoded.dump(), expected.dump());
    // The null envelope has no members whose kinds could be compared.
    if (!expected.is_object())
        return;
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ(decoded[key].type(), value.type()) << key;
}

// The integers in Numbers are the largest unsigned and the smallest signed 64-bit values; one step
// beyond either, the library reads a double, and the decoder has to do the same. With a repeated
// key the last value wins, so UnorderedAndRepeatedKeys ends with a as 5 and b as 6. Escapes
// includes a surrogate pair, which becomes one character, and a zero character that must not end
// the text. Most of these envelopes have no "type", and they must decode all the same.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, EnvelopeValue,
    testing::Values(
        NestingCase{
            "Numbers",
            R"({"u":7,"zero":0,"negative":-7,"max":18446744073709551615,"min":-9223372036854775808,"d":0.8,"e":-1.5e-7,"whole":2.0})"},
        NestingCase{"IntegerBeyondSixtyFourBits", R"({"big":18446744073709551616,"small":-9223372036854775809})"},
        NestingCase{"RepeatedKeyKeepsTheLast", R"({"type":"first","type":"last"})"},
        NestingCase{"UnorderedAndRepeatedKeys", R"({"b":1,"a":{"y":2,"x":3},"c":4,"a":5,"b":6,"d":7})"},
        NestingCase{"Escapes", R"({"text":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00\u0000end"})"},
        NestingCase{"Utf8AndEmpty", R"({"name":"Robot ✓","empty":"","list":[],"object":{}})"},
        NestingCase{"LiteralsAndWhitespace", " {\"t\" : true ,\n\"f\":false,\t\"n\":null} "},
        NestingCase{"ByteOrderMark", "\xEF\xBB\xBF{\"type\":\"t\"}"}, NestingCase{"Null", "null"}),
    [](const testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

// The envelope writer copies plain strings itself and leaves the rest to the library's serializer;
// together they must write every value as dump() does, byte for byte.
class EnvelopeText : public testing::TestWithParam<NestingCase> {};

TEST_P(EnvelopeText, IsWhatDumpWrites) {
    // The value comes from parsing, so escapes in the case's text are real characters by now and
    // the writer has to escape them again.
    const nlohmann::json value = nlohmann::json::parse(GetParam().envelope);
    EXPECT_EQ(encodeEnvelope(value), value.dump());
}

// SpecialBytesPastTheFirstWord puts the character that needs care behind at least eight plain
// ones: the quote follows 01234567 and the control character follows sixteen. A writer that scans
// several bytes at a time must still find it. Its "edges" text uses space and ~, the first and
// last printable ASCII characters, which stay as they are. Numbers has -0.0 and 2.0, which must
// keep their sign and their fraction.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, EnvelopeText,
    testing::Values(
        NestingCase{
            "Envelope",
            R"({"type":"ping","id":"0f8fad5b-d9cb-469f-a165-70867728950e","object":{"id":"sound-4711","volume":0.8},"error":{"code":3,"description":"x"}})"},
        NestingCase{"EscapesInValuesAndKeys",
                    R"({"a\"b":"q\"u\\o\/te","ctl\n":"\b\f\n\r\t\u0001\u001f\u0000","del":"\u007f"})"},
        NestingCase{"Utf8InValuesAndKeys", R"({"name":"Robot ✓","✓":"\u00e9\ud83d\ude00","mixed":"a✓b"})"},
        NestingCase{
            "SpecialBytesPastTheFirstWord",
            R"({"quote":"01234567\"9abcdef","backslash":"0123456789ab\\def","control":"0123456789abcdef\u001f",)"
            R"("utf8":"01234567✓","tail":"0123456789\n","edges":" ~0123456789 ~"})"},
        NestingCase{"Numbers",
                    R"([0,7,18446744073709551615,-1,-9223372036854775808,0.8,2.0,-0.0,1e300,-1.5e-7,123456789.125])"},
        NestingCase{"LiteralsAndEmpty",
                    R"({"t":true,"f":false,"n":null,"s":"","a":[],"o":{},"nested":[[{}],[[]],{"k":[1,"x",null]}]})"},
        NestingCase{"TopLevelNull", "null"}, NestingCase{"TopLevelArray", R"(["plain",1,{"k":"v"}])"}),
    [](const testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

TEST(MessageFrames, EnvelopeWithInvalidUtf8IsRefusedAsDumpRefusesIt) {
    // One value has the bad byte in its text, the other in its key, where the text breaks off
    // after the first byte of a two-byte character. The library's own type_error has to come
    // through, not a MessageFormatError.
    for (const nlohmann::json& value : {nlohmann::json{{"type", "bad\xFF"}}, nlohmann::json{{"bad\xC3", "key"}}}) {
        EXPECT_THROW((void)value.dump(), nlohmann::json::type_error);
        EXPECT_THROW((void)encodeEnvelope(value), nlohmann::json::type_error);
    }
}

TEST(MessageFrames, DeepNestingIsReportedAsItsOwnCause) {
    try {
        decodeFrames(viewsOf(framesOf(kGoodHeader, envelopeNested(100'000))));
        FAIL() << "no exception";
    } catch (const MessageFormatError& error) {
        // cause() is compared rather than what(), as it has to be the same short text for all
        // envelopes that fail in this way.
        EXPECT_EQ(error.cause(), "nesting too deep");
    }
}

// The limits name the cause, so that a flood of them is logged as one line a second.
TEST(MessageFrames, AnOversizedEnvelopeIsRefusedNamingItsLimit) {
    // The second envelope is about 2 MB, since 999,997 zeros with their commas take 1,999,993
    // characters. It must be refused for its number of elements, not for its size.
    const struct {
        std::string envelope;
        std::string_view cause;
    } cases[] = {{envelopeOfBytes(8 * 1024 * 1024), "envelope too large"},
                 {envelopeWithElements(1'000'000), "too many elements"}};
    for (const auto& [envelope, cause] : cases) {
        try {
            decodeFrames(viewsOf(framesOf(kGoodHeader, envelope)));
            ADD_FAILURE() << cause;
        } catch (const MessageFormatError& error) {
            EXPECT_EQ(error.cause(), cause);
        }
    }
}

TEST(MessageFrames, ASenderRefusesAnEnvelopeReceiversWouldRefuse) {
    Message message = messageWith(Channel::Commands, {});
    // The padding alone is as long as the limit, so the members around it push the envelope over.
    message.payload["pad"] = std::string(kMaxEnvelopeBytes, 'x');
    EXPECT_THROW(encodeFrames(message), MessageFormatError);
}

// Voice descriptions and sounds travel as raw data: the envelope's limit is not theirs.
TEST(MessageFrames, RawDataPartsMayBeLargerThanAnEnvelope) {
    // A single part one byte longer than the longest envelope; its own envelope stays small, as it
    // holds just the part's index, size and hash.
    const Message original = messageWith(Channel::Commands, {RawDataPart(kMaxEnvelopeBytes + 1, 0x5a)});
    EXPECT_EQ(decodeFrames(viewsOf(encodeFrames(original))), original);
}

TEST(MessageFrames, NullRawDataInfoDeclaresNoParts) {
    // An explicit null counts as no declaration, whereas an object in the same place is refused
    // above.
    const Message message = decodeFrames(viewsOf(framesOf(kGoodHeader, R"({"type":"t","rawDataInfo":null})")));
    EXPECT_TRUE(message.rawData.empty());
}

TEST(MessageFrames, EncodingRefusesPartsThatDoNotMatchTheirInfo) {
    Message message = messageWith(Channel::Commands, {bytesOf("abc")});
    // Added after messageWith has written the list, so one part is declared and two are present.
    // The sender has to notice this before any frame leaves.
    message.rawData.push_back(bytesOf("extra"));
    EXPECT_THROW(encodeFrames(message), MessageFormatError);
}

}  // namespace message_frames_test
}  // namespace kestrane::agents::bus
