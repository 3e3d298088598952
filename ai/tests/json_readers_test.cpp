/*
 * Fixes how the JSON readers convert numbers, the exact text of their errors and how strictly they
 * parse. A helper turns whatever a reader throws into a string, and a second one builds the
 * expected text of a KsParseError around a message. Most failures are compared whole, so rewording
 * a message in the readers breaks these tests.
 */
#include "kestrane/ai/JsonReaders.hpp"

#include <gmock/gmock.h>

namespace json_readers_test {

using namespace kestrane::ai;
using nlohmann::json;

// what() carries the class name in front and a newline at the end, so both belong to the expected
// text.
std::string parseError(const std::string& text) { return "class kestrane::error::KsParseError: " + text + "\n"; }

// Returns the message of what was thrown, or "accepted" if nothing was. A reader that stops
// refusing its input therefore shows up as a text mismatch.
template <class Read>
std::string failure(Read&& read) {
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "accepted";
}

TEST(JsonReaders, ConvertNumbersAsTheVoicesExpect) {
    const json node = json::parse(R"({"big": 4294967297, "negative": -2.7, "minusOne": -1, "float": 3.9,
        "table": [[1, 2], [3.8, -4], []], "flag": true, "list": ["a", "b"]})");
    // 4294967297 is 2^32 + 1, and only the low 32 bits are kept, which leaves 1. Values out of
    // range are not refused.
    EXPECT_EQ(readJsonInt(node, "big"), 1);
    // Fractions are cut toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(readJsonInt(node, "negative"), -2);
    // A negative number wraps modulo 2^64, so -1 becomes the largest value.
    EXPECT_EQ(readJsonUInt64(node, "minusOne"), UINT64_MAX);
    EXPECT_EQ(readJsonUInt64(node, "float"), 3u);
    EXPECT_FLOAT_EQ(readJsonFloat(node, "float"), 3.9f);
    // The table starts with a row of its own to show that reading replaces the contents and
    // doesn't append. The empty third row must survive as a row.
    std::vector<std::vector<std::int64_t>> table{{9}};
    readJsonInt64Table(node, "table", table);
    EXPECT_EQ(table, (std::vector<std::vector<std::int64_t>>{{1, 2}, {3, -4}, {}}));
    std::vector<std::string> list;
    readJsonStringList(node, "list", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonReaders, FailuresNameWhatIsMissingOrMistyped) {
    const json node = json::parse(R"({"flag": true, "text": "t", "number": 5, "rows": [[1], 5], "mixed": ["a", 1]})");
    // Asking an array for a named child must give the same "no node named" error as an object
    // without that child.
    const json array = json::array({1, 2});
    struct Case {
        std::string failure;
        std::string expected;
    };
    const Case cases[] = {
        {failure([&] { getJsonChild(array, "root", "x"); }),
         parseError("There is no node named x inside the root node")},
        {failure([&] { requireJsonChild(node, "x"); }), parseError("There is no node named x in the supplied parent")},
        {failure([&] { getJsonObject(node, "root", "text"); }),
         parseError("Trying to read an object, but the json node named \"text\" under root is not an object")},
        {failure([&] { readJsonString(node, "root", "number"); }),
         parseError("Trying to read a string, but the json node named \"number\" under root is not an string")},
        {failure([&] { readJsonFloat(node, "flag"); }),
         parseError("Trying to read an scalar, but the json node named \"flag\" is not a number")},
        {failure([&] {
             // The first row is valid and the second is the number 5, so the error has to name
             // position 1.
             std::vector<std::vector<std::int64_t>> table;
             readJsonInt64Table(node, "rows", table);
         }),
         parseError("Trying to read a 2D vector, but the json node named \"rows\" contains an element that is not an "
                    "array at pos 1")},
        {failure([&] {
             std::vector<std::string> list;
             readJsonStringList(node, "number", list);
         }),
         parseError("Trying to read a 1D vector, but the json node named \"number\" is not an array")},
        {failure([&] {
             // A list element of the wrong type is reported by the JSON library itself, so this
             // text has no KsParseError frame around it.
             std::vector<std::string> list;
             readJsonStringList(node, "mixed", list);
         }),
         "[json.exception.type_error.302] type must be string, but is number"},
        {failure([&] { lookupOrThrow(std::unordered_map<std::string, int>{}, "section", "entry"); }),
         parseError("Unable to find entry in section")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure, c.expected);
    }
}

TEST(JsonReaders, ParsingIsStrictAndNamesTheFile) {
    // A trailing comment and a second value after the first are both refused, although the text
    // begins with a complete object.
    for (const std::u16string text : {u"{\"a\": 1} // note", u"{\"a\": 1} {}"}) {
        try {
            parseJsonText(text, L"voice.json");
            ADD_FAILURE();
        } catch (const kestrane::error::KsParseError& error) {
            // Only the beginning is compared; the details after the dash are left open.
            EXPECT_EQ(std::string(error.what()).rfind("Invalid JSON, the structure is not valid - ", 0), 0u)
                << error.what();
            EXPECT_EQ(error.fileName(), L"voice.json");
        }
    }
    // The brackets balance, so this is well-formed JSON, and only the limit on depth can refuse
    // it.
    const std::u16string deep = std::u16string(100'000, u'[') + std::u16string(100'000, u']');
    try {
        parseJsonText(deep, L"voice.json");
        ADD_FAILURE() << "a text nested past the bound is refused";
    } catch (const kestrane::error::KsParseError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("nests deeper than 64 levels"));
    }
    // An error made without a file name still has a readable placeholder.
    EXPECT_EQ(kestrane::error::KsParseError("x").fileName(), L"unknown file");
    EXPECT_EQ(parseJsonText(u"{\"a\": [1, 2]}", L"f")["a"][1], 2);
}

}  // namespace json_readers_test
