/*
 * Follows a voice from its text to the JSON tree the engine builds from. preprocessVoiceXml quotes
 * bare attribute values and fills placeholders inside tags, convertVoiceXml turns XML into a JSON
 * document, and readVoiceDocument takes XML or JSON, plain or base64, and returns the voice
 * section. The two differ in how they fail: the converter logs or returns null, while the reader
 * throws IncorrectFormatException. The reader also fills the caller's VoicePackageList from the
 * header, which is why the tests create a list before calling it.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/VoiceDocumentReader.hpp"

#include "kestrane/voices/DescriptionLimits.hpp"
#include <clocale>

#include <gtest/gtest.h>

namespace voice_document_reader_test {

using kestrane::core::maxVoiceDocumentBytes;

using kestrane::core::convertVoiceXml;
using kestrane::core::preprocessVoiceXml;
using kestrane::core::readVoiceDocument;
using kestrane::core::VoicePackageList;
using kestrane::exceptions::IncorrectFormatException;
using nlohmann::json;
namespace names = kestrane::core::voiceformat;

// One rewrite: the XML text given, the text that replaces the %?% placeholder, and the exact text
// that must come back, including untouched spacing.
struct PreprocessCase {
    const char* input;
    const char* substitution;
    const char* expected;
};

class PreprocessVoiceXml : public testing::TestWithParam<PreprocessCase> {};

// Text between tags has to pass through unchanged: in <a b=  12>x=y</a> the 12 gains quotes and
// keeps the spaces before it, while x=y stays as it is.
TEST_P(PreprocessVoiceXml, RewritesOnlyInsideTags) {
    const PreprocessCase& c = GetParam();
    EXPECT_EQ(preprocessVoiceXml(c.input, c.substitution), c.expected);
}

// An empty substitution drops "%?%-" together with its hyphen, so "%?%-tail" becomes "tail", but
// leaves a bare "%?%" in place. With "v.xml" both forms are replaced and the hyphen stays, giving
// "v.xml-tail" and "v.xmlx". A value that had no quotes gains them but keeps its placeholder, and
// a quoted value that is never closed is returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreprocessVoiceXml,
    testing::Values(PreprocessCase{R"(<a b=1 c="2"/>)", "", R"(<a b="1" c="2"/>)"},
                    PreprocessCase{R"(<a b=  12>x=y</a>)", "", R"(<a b=  "12">x=y</a>)"},
                    PreprocessCase{R"(<a b=x>)", "", R"(<a b="x">)"},
                    PreprocessCase{R"(<a b="%?%-tail" c="%?%x"/>)", "", R"(<a b="tail" c="%?%x"/>)"},
                    PreprocessCase{R"(<a b="%?%-tail" c="%?%x"/>)", "v.xml", R"(<a b="v.xml-tail" c="v.xmlx"/>)"},
                    PreprocessCase{R"(<a b=%?%-x/>)", "v.xml", R"(<a b="%?%-x"/>)"},
                    PreprocessCase{"%?%- outside <a/>", "s", "%?%- outside <a/>"},
                    PreprocessCase{R"(<a b="open)", "", R"(<a b="open)"},
                    PreprocessCase{R"(<a b="1%?%)", "", R"(<a b="1%?%)"},
                    // The substitution is text of the value, never markup.
                    PreprocessCase{R"(<a file="%?%.wav"/>)", R"(x"/><Evil k="&<'>)",
                                   R"(<a file="x&quot;/&gt;&lt;Evil k=&quot;&amp;&lt;&apos;&gt;.wav"/>)"}));

struct AttributeCase {
    const char* attribute;
    const char* value;
    // Held as json so that the kind counts as well as the value: the string "7" and the number 7
    // do not compare equal.
    json expected;
};

class ConvertAttribute : public testing::TestWithParam<AttributeCase> {};

// The attribute name takes part in the decision too: ID and text stay strings even when their
// value reads as a number.
TEST_P(ConvertAttribute, NumbersOnlyWhenTheWholeValueIsOneNumber) {
    const AttributeCase& c = GetParam();
    const std::string xml = std::string(R"(<?xml version="1.0"?><Voice><Graph><FAudioNodeVolume )") + c.attribute +
                            "=\"" + c.value + "\"/></Graph></Voice>";
    const json converted = convertVoiceXml(xml);
    // Takes the first item of the graph, the only node in this document. On a const json,
    // operator[] does not create missing members, so each step of this path must be present in the
    // converted tree.
    const json& node = converted[names::documentKey][names::voiceKey][names::graphKey][names::listKey][0];
    EXPECT_EQ(node[names::attributesKey][c.attribute], c.expected) << c.value;
}

// Leading spaces and a plus sign are accepted, so "  -3" gives -3 and "+2e1" gives 20. Anything
// left over after the number keeps the whole value as text, even one trailing space as in "3 ".
// That rule lets a list such as "1,2" and a reference such as "@level" arrive uncut.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertAttribute,
                         testing::Values(AttributeCase{"gain", "0.5", 0.5}, AttributeCase{"gain", "  -3", -3.0},
                                         AttributeCase{"gain", "+2e1", 20.0}, AttributeCase{"gain", "1,2", "1,2"},
                                         AttributeCase{"gain", "3 dB", "3 dB"}, AttributeCase{"gain", "3 ", "3 "},
                                         AttributeCase{"gain", "@level", "@level"}, AttributeCase{"gain", "", ""},
                                         AttributeCase{"ID", "7", "7"}, AttributeCase{"text", "1.5", "1.5"}));

TEST(ConvertVoiceXml, NumbersDoNotDependOnTheProcessLocale) {
    // A locale with a decimal comma must not change how "0.25" reads (skipped when not installed).
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that previous
    // points to.
    const std::string saved = previous ? previous : "C";
    // On failure setlocale returns null and leaves the locale as it was, so the skip has nothing
    // to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    }
    const json converted = convertVoiceXml(R"(<?xml version="1.0"?><Voice><Graph><N g="0.25"/></Graph></Voice>)");
    // The locale belongs to the whole process, so it is put back as soon as the conversion is
    // done, before the result is examined.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // A reader that followed the locale would expect a comma and stop at the point, after the 0.
    EXPECT_EQ(
        converted[names::documentKey][names::voiceKey][names::graphKey][names::listKey][0][names::attributesKey]["g"],
        0.25);
}

// Items have to keep document order, since they land in JSON arrays, where order takes part in the
// comparison.
TEST(ConvertVoiceXml, KeepsTreeOrderAndWritesTheJsonMembers) {
    const json converted = convertVoiceXml(R"(<?xml version="1.0"?>
<VoicePackage>
  <Header><RelatedVoice direction="up" file="a.xml"/></Header>
  <Voice>
    <Parameters><FAudioParameter ID="p"/></Parameters>
    <Graph><FAudioNodeTube ID="root"><A/><B/></FAudioNodeTube><Ignored/></Graph>
  </Voice>
</VoicePackage>)");
    // A node has an "items" member even when it has no children, and "attributes" even when it has
    // none, while a header entry has no "items". Element names are not filtered at this stage:
    // Ignored, next to the root node, is converted like any other.
    const json expected = json::parse(R"({"document": {
        "header": {"items": [{"type": "RelatedVoice", "attributes": {"direction": "up", "file": "a.xml"}}]},
        "voice": {
          "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "p"}, "items": []}]},
          "graph": {"items": [
            {"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
              {"type": "A", "attributes": {}, "items": []}, {"type": "B", "attributes": {}, "items": []}]},
            {"type": "Ignored", "attributes": {}, "items": []}]}}}})");
    EXPECT_EQ(converted, expected);
}

// A missing header is only logged, whereas a missing voice also makes the result null. Each block
// has its own log capture, so its expected lines belong to that one conversion.
TEST(ConvertVoiceXml, LogsAMissingHeaderAndAMissingVoice) {
    {
        EngineLogCapture log;
        const json converted = convertVoiceXml(R"(<?xml version="1.0"?><Package><Voice><Graph/></Voice></Package>)");
        EXPECT_TRUE(converted.is_object());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"XML: No Header\n"});
    }
    {
        EngineLogCapture log;
        EXPECT_TRUE(convertVoiceXml(R"(<?xml version="1.0"?><Package><Other/></Package>)").is_null());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"XML: No Header\n", "XML: No FAudio node\n"}));
    }
    {
        EngineLogCapture log;
        // A document that holds just a comment has no root element and ends the same way as a
        // package without a voice.
        EXPECT_TRUE(convertVoiceXml(R"(<?xml version="1.0"?><!-- nothing -->)").is_null());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"XML: No Header\n", "XML: No FAudio node\n"}));
    }
    // Mismatched tags give null and not an exception. This stands outside the captures, so it says
    // nothing about what is logged.
    EXPECT_TRUE(convertVoiceXml("<Voice><Graph></Voice>").is_null());
}

// With Voice as the root there is no package to hold a header, so its absence is not logged and no
// header member is written. A Voice inside another root does log it.
TEST(ConvertVoiceXml, TopLevelVoiceHasNoHeader) {
    EngineLogCapture log;
    const json converted = convertVoiceXml(R"(<?xml version="1.0"?><Voice><Graph/></Voice>)");
    EXPECT_FALSE(converted[names::documentKey].contains(names::headerKey));
    EXPECT_TRUE(log.lines().empty());
}

// Carries both placeholder forms, "%?%-" in ID and bare "%?%" in file, so that one document shows
// how each is treated, along with a comment that strict JSON would refuse.
constexpr const char* jsonVoice = R"({
  // comments are allowed
  "voice": {"graph": {"items": [{"type": "FAudioNodeVolume", "attributes": {"ID": "v%?%-x", "file": "%?%.wav"}}]}}
})";

// The same checks run on both encodings, so base64 must change nothing except how the text
// arrives.
TEST(ReadVoiceDocument, JsonWithCommentsPlainOrBase64) {
    for (const bool encoded : {false, true}) {
        VoicePackageList packages;
        const std::string text = encoded ? base64(jsonVoice) : std::string(jsonVoice);
        const json voice = readVoiceDocument(packages, {}, text, encoded, "");
        const json& node = voice[names::graphKey][names::listKey][0];
        // The empty substitution works here as in XML: the marker goes together with its hyphen,
        // turning "v%?%-x" into "vx", while the bare marker in file stays.
        EXPECT_EQ(node[names::attributesKey]["ID"], "vx");
        EXPECT_EQ(node[names::attributesKey]["file"], "%?%.wav");
    }
}

TEST(ReadVoiceDocument, JsonPlaceholderTakesTheSubstitution) {
    VoicePackageList packages;
    const json voice = readVoiceDocument(packages, {}, jsonVoice, false, "s");
    // Once there is a substitution, the hyphen after the marker is ordinary text and remains.
    EXPECT_EQ(voice[names::graphKey][names::listKey][0][names::attributesKey]["ID"], "vs-x");
    EXPECT_EQ(voice[names::graphKey][names::listKey][0][names::attributesKey]["file"], "s.wav");
}

TEST(ReadVoiceDocument, JsonSubstitutionStaysInsideItsString) {
    // Each text contains a character that JSON strings cannot hold unescaped. Pasted in raw, a"b
    // would end the file string after the a; escaped first, it comes back from the parser
    // unchanged, with ".wav" after it.
    for (const std::string& substitution :
         {std::string("a\"b"), std::string("sub\\voice"), std::string("back\bspace"), std::string("new\nline")}) {
        VoicePackageList packages;
        const json voice = readVoiceDocument(packages, {}, jsonVoice, false, substitution);
        EXPECT_EQ(voice[names::graphKey][names::listKey][0][names::attributesKey]["file"], substitution + ".wav");
    }
}

TEST(ReadVoiceDocument, MissingVoiceSectionFailsWithItsLogLine) {
    EngineLogCapture log;
    VoicePackageList packages;
    // A graph at the top level does not stand in for the voice section, even though the JSON
    // itself is well formed.
    EXPECT_THROW(readVoiceDocument(packages, {}, R"({"graph": {}})", false, ""), IncorrectFormatException);
    // This line begins with a line break, unlike the one convertVoiceXml logs, and it says XML
    // although the document is JSON. The comparison is exact, so both details have to stay.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"\nXML: No FAudio node\n"});
}

TEST(ReadVoiceDocument, UnreadableDocumentNamesItsPathQuoted) {
    VoicePackageList packages;
    // try and catch are used instead of EXPECT_THROW because the message itself is checked; FAIL()
    // covers the case where nothing is thrown.
    try {
        readVoiceDocument(packages, "xml", "{not json", false, "");
        FAIL() << "no exception";
    } catch (const IncorrectFormatException& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("class kestrane::exceptions::IncorrectFormatException: ")) << message;
        EXPECT_TRUE(message.ends_with(": \"xml\"\n")) << message;
    }
    try {
        // "[1]" parses as JSON but is not an object with a voice, and it is refused with the path
        // as well. Quotes inside the path are escaped with a backslash, so the quoted name can
        // still be told apart from the rest of the message.
        readVoiceDocument(packages, "dir/a \"b\".xml", "[1]", false, "");
        FAIL() << "no exception";
    } catch (const IncorrectFormatException& error) {
        EXPECT_TRUE(std::string(error.what())
                        .ends_with(R"("dir/a \"b\".xml")"
                                   "\n"))
            << error.what();
    }
}

TEST(ReadVoiceDocument, RefusedTexts) {
    // Each pair holds a text and whether it is passed as base64. The nested and oversized texts
    // must end in the ordinary exception, not in exhausted stack or memory.
    const std::vector<std::pair<std::string, bool>> refused = {
        {base64(jsonVoice).insert(8, "\n"), true},         // base64 with a line break decodes to nothing
        {"eyJ2b2ljZSI6e319", false},                       // base64 text given as plain
        {R"(<?xml version="1.0"?><Voice><Graph)", false},  // ends inside an open tag
        {"", false},
        // Nested deeper than any voice needs: refused before anything walks the tree recursively.
        {std::string(20000, '[') + std::string(20000, ']'), false},
        {R"({"voice": {"graph": {"items": [{"type": "X", "attributes": {"ignored": )" + std::string(1000000, '[') +
             "}}]}}}",
         false},
        {std::string(maxVoiceDocumentBytes + 1, ' ') + "{}", false},
    };
    for (const auto& [text, encoded] : refused) {
        VoicePackageList packages;
        // The failure message shows the first 80 characters, because some of these texts are a
        // million characters or longer.
        EXPECT_THROW(readVoiceDocument(packages, {}, text, encoded, ""), IncorrectFormatException)
            << text.substr(0, 80);
    }
}

// Text that is not UTF-8 is refused at load in XML as in JSON; well-formed multi-byte text is kept.
TEST(ReadVoiceDocument, InvalidUtf8IsRefusedInBothSyntaxes) {
    // Different ways to break UTF-8: a byte that never occurs in it, a sequence cut short, an
    // overlong form, a surrogate, a code point above U+10FFFF, and a continuation byte with no
    // lead byte.
    const std::string badTexts[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80x"};
    for (const std::string& bad : badTexts) {
        // The bad text is placed in a node's ID, in a parameter's text attribute and in a JSON
        // string, so the check cannot be tied to one syntax or one element.
        const std::string xmlVoices[] = {
            R"(<?xml version="1.0"?><Voice><Graph><FAudioNodeTube ID=")" + bad + R"("/></Graph></Voice>)",
            R"(<?xml version="1.0"?><Voice><Parameters><FAudioParameter ID="p" text=")" + bad +
                R"("/></Parameters></Voice>)",
            R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": ")" + bad + R"("}}]}}})",
        };
        for (const std::string& text : xmlVoices) {
            VoicePackageList packages;
            EXPECT_THROW(readVoiceDocument(packages, {}, text, false, ""), IncorrectFormatException) << text;
        }
    }
    VoicePackageList packages;
    const json voice = readVoiceDocument(packages, {},
                                         R"(<?xml version="1.0"?><Voice><Graph><FAudioNodeTube ID="caf)"
                                         "\xc3\xa9 \xf0\x9f\x8e\xa4"
                                         R"("/></Graph></Voice>)",
                                         false, "");
    // dump() writes characters beyond ASCII as they are by default, so the original bytes can be
    // searched for directly.
    EXPECT_EQ(voice.dump().find("caf\xc3\xa9 \xf0\x9f\x8e\xa4") != std::string::npos, true) << voice.dump();
}

TEST(ReadVoiceDocument, NestingUpToTheLimitIsRead) {
    std::string deep = R"({"voice": {"deep": )";
    // The document object and the voice object take up two levels, which leaves this many arrays
    // before the limit is reached.
    const std::size_t levels = kestrane::core::maxDescriptionNesting - 2;
    // The arrays bring the nesting exactly to the limit, so counting the three brackets inside the
    // string would push it over and the read would fail.
    deep += std::string(levels, '[') + R"("brackets [[[ in a string do not count")" + std::string(levels, ']') + "}}";
    VoicePackageList packages;
    EXPECT_NO_THROW(readVoiceDocument(packages, {}, deep, false, ""));

    std::string deeper = R"({"voice": {"deep": )";
    // One more array than above, with brackets that still balance, so depth is the only thing that
    // differs.
    deeper += std::string(levels + 1, '[') + std::string(levels + 1, ']') + "}}";
    EXPECT_THROW(readVoiceDocument(packages, {}, deeper, false, ""), IncorrectFormatException);
}

// An XML voice reads up to the XML reader's nesting limit, and beyond it the refusal names the limit.
TEST(ReadVoiceDocument, XmlNestingUpToTheLimitIsReadAndBeyondItRefusedByName) {
    // Builds a chain of count nodes, each inside the one before, with matching end tags, so the
    // XML is well formed at any depth.
    const auto nestedNodes = [](std::size_t count) {
        std::string xml = R"(<?xml version="1.0"?><Voice><Graph>)";
        for (std::size_t i = 0; i < count; ++i)
            xml += "<FAudioNodeTube>";
        for (std::size_t i = 0; i < count; ++i)
            xml += "</FAudioNodeTube>";
        return xml + "</Graph></Voice>";
    };
    const std::size_t deepestNodes = kestrane::core::maxXmlElementNesting - 2;  // below <Voice> and <Graph>
    VoicePackageList packages;
    EXPECT_NO_THROW(readVoiceDocument(packages, {}, nestedNodes(deepestNodes), false, ""));
    try {
        readVoiceDocument(packages, {}, nestedNodes(deepestNodes + 1), false, "");
        FAIL() << "one level too deep was read";
    } catch (const IncorrectFormatException& refused) {
        // The 98 is written out here and not taken from maxXmlElementNesting, so it has to follow
        // if the limit named in the message changes.
        EXPECT_NE(std::string(refused.what()).find("deeper than 98 levels"), std::string::npos) << refused.what();
    }
}

// Documents go to the fast reader first and to the complete parser when it refuses them: either way the
// value is what the complete parser alone would give.
class ReadJsonVoiceAsTheCompleteParserDoes : public testing::TestWithParam<const char*> {};

TEST_P(ReadJsonVoiceAsTheCompleteParserDoes, ForEveryKindOfValue) {
    const std::string text = std::string(R"({"voice": )") + GetParam() + "}";
    VoicePackageList packages;
    const json voice = readVoiceDocument(packages, {}, text, false, "");
    // The arguments after the text mean no callback, exceptions on, and comments ignored; without
    // the last one the text with comments would throw here.
    const json expected = json::parse(text, nullptr, true, true)["voice"];
    EXPECT_EQ(voice, expected) << text;
    // Equality treats 1 and 1.0 as the same number, but they are written differently, so comparing
    // the dumps also catches a number stored as another kind.
    EXPECT_EQ(voice.dump(), expected.dump()) << text;
}

// The values sit where two parsers could part ways: the largest unsigned and smallest signed
// 64-bit integers, an integer too long for either, which becomes a floating-point number, 1e-400,
// which underflows to zero, a repeated key, where the last value wins, and escapes including a
// surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadJsonVoiceAsTheCompleteParserDoes,
    testing::Values(
        R"({"graph": {"items": [{"type": "FAudioNodeVolume", "attributes": {"ID": "v", "gain": 0.5}}]}})",
        R"({"b": 1, "a": -1, "c": 18446744073709551615, "d": -9223372036854775808, "e": 1e308, "f": 2.5e-3})",
        R"({"big": 123456789012345678901234567890, "tiny": 1e-400})", R"({"same": 1, "other": true, "same": 2})",
        R"({"escaped": "a\"b\\c\u00e9\ud83c\udfa4", "empty": "", "nothing": null, "list": [[], {}, [1, [2]]]})",
        "{\"with\": 1 /* a comment */, \"and\": 2 // another\n}"));

// Of these header entries only the first and the last count. The others have an unknown direction,
// an empty file name or a different element name. The last one and the gain have no quotes, so the
// text has to be preprocessed before it can be parsed.
constexpr const char* packageXml = R"(<?xml version="1.0"?>
<VoicePackage>
  <Header>
    <RelatedVoice direction="up" file="levels/up1.xml"/>
    <RelatedVoice direction="sideways" file="ignored.xml"/>
    <RelatedVoice direction="down" file=""/>
    <Other direction="down" file="other.xml"/>
    <RelatedVoice direction=down file=down1.xml/>
  </Header>
  <Voice><Graph><FAudioNodeVolume gain=0.5/></Graph></Voice>
</VoicePackage>)";

TEST(ReadVoiceDocument, HeaderFillsThePackageListInDocumentOrder) {
    VoicePackageList packages;
    const json voice = readVoiceDocument(packages, {}, packageXml, false, "");
    EXPECT_EQ(packages.upCount, 1);
    EXPECT_EQ(packages.downCount, 1);
    // The size check is fatal because the lines below index both entries.
    ASSERT_EQ(packages.entries.size(), 2u);
    EXPECT_EQ(packages.entries[0].fileName, "levels/up1.xml");
    // Direction is stored as a number, 1 for up and 2 for down, and upCount and downCount must
    // agree with the entries.
    EXPECT_EQ(packages.entries[0].direction, 1);
    EXPECT_EQ(packages.entries[1].fileName, "down1.xml");
    EXPECT_EQ(packages.entries[1].direction, 2);
    EXPECT_EQ(voice[names::graphKey][names::listKey][0][names::attributesKey]["gain"], 0.5);
}

TEST(ReadVoiceDocument, HeaderFileNamesMustStayInTheContentFolder) {
    // Covers an absolute path, a step to the parent folder, a drive letter and a network share.
    // "a/../../x.xml" begins inside the folder, but its second ".." climbs out, so looking at the
    // start of the name is not enough.
    for (const char* file : {"/etc/passwd", "../x.xml", "a/../../x.xml", "C:\\x.xml", "\\\\server\\x.xml"}) {
        const std::string xml = std::string(R"(<?xml version="1.0"?><P><Header><RelatedVoice direction="up" file=")") +
                                file + R"("/></Header><Voice><Graph/></Voice></P>)";
        VoicePackageList packages;
        EXPECT_THROW(readVoiceDocument(packages, {}, xml, false, ""), IncorrectFormatException) << file;
        // A refused name must not be left in the caller's list when the exception is thrown.
        EXPECT_TRUE(packages.entries.empty());
    }
}

// A package without a header is still a usable voice: it is logged, not thrown.
TEST(ReadVoiceDocument, XmlWithoutHeaderLogsTwiceAndLoads) {
    EngineLogCapture log;
    VoicePackageList packages;
    const json voice =
        readVoiceDocument(packages, {}, R"(<?xml version="1.0"?><P><Voice><Graph/></Voice></P>)", false, "");
    EXPECT_TRUE(voice.is_object());
    // The first line is the one convertVoiceXml logs by itself; the second appears only when the
    // document goes through readVoiceDocument.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"XML: No Header\n", "XML: No Header !!!\n"}));
}

}  // namespace voice_document_reader_test
