/*
 * Pins down how int32, text and textIfPresent treat fields that are right, of the wrong kind or
 * absent. Each table row pairs a JSON payload with the outcome it must give. One helper turns both
 * values and exceptions into text, so a string comparison covers success and refusal alike.
 */
#include "kestrane/services/busclient/PayloadFields.hpp"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrane::payload {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// What a read gives: the value, or the text of what it threw.
template <class Read>
std::string outcome(Read&& read) {
    try {
        // The read runs inside the try, and fmt prints an int and a string alike, so one helper
        // serves all the readers.
        return fmt::format("{}", read());
    } catch (const std::exception& error) {
        return std::string("throws: ") + error.what();
    }
}

struct Case {
    json payload;
    std::string expected;
};

TEST(PayloadFields, Int32ReadsNumbersAndBooleansAndNamesWhatItRefuses) {
    // Fractions are cut toward zero, so -800.9 gives -800. The integer rows sit on both sides of
    // each 32-bit limit.
    for (const auto& [payload, expected] : std::vector<Case>{
             {{{"n", 800.9}}, "800"},
             {{{"n", -800.9}}, "-800"},
             {{{"n", true}}, "1"},
             {{{"n", false}}, "0"},
             {{{"n", 2147483647}}, "2147483647"},
             {{{"n", -2147483648LL}}, "-2147483648"},
             {{{"n", 2147483648LL}}, "throws: 2147483648 is outside the range of a 32-bit integer"},
             {{{"n", -2147483649LL}}, "throws: -2147483649 is outside the range of a 32-bit integer"},
             {{{"n", 1e20}}, "throws: 1e+20 is outside the range of a 32-bit integer"},
             {{{"n", 18446744073709551615ULL}}, "throws: 18446744073709551615 is outside the range"},
             {{{"n", "5"}}, "throws: [json.exception.type_error.302] type must be number, but is string"},
             {json::object(), "throws: [json.exception.type_error.302] type must be number, but is null"},
             {json::array({1}), "throws: [json.exception.type_error.304] cannot use at() with array"},
         }) {
        // A substring match lets a row give only the start of a message, as the one for
        // 18446744073709551615 does.
        EXPECT_THAT(outcome([&] { return int32(payload, "n"); }), HasSubstr(expected)) << payload.dump();
    }
}

TEST(PayloadFields, TextIsStrictAndTextIfPresentToleratesOnlyAbsence) {
    struct TextCase {
        json payload;
        std::string strict;
        std::string tolerant;
    };
    // A missing key and an explicit null part ways here: text throws for both, but textIfPresent
    // gives "" for the first and throws for the second. A bare string has no keys, so it counts as
    // absence too.
    for (const auto& [payload, strict, tolerant] : std::vector<TextCase>{
             {{{"t", "héllo"}}, "héllo", "héllo"},
             {json::object(), "throws: [json.exception.type_error.302] type must be string, but is null", ""},
             {{{"t", nullptr}}, "throws: [json.exception.type_error.302] type must be string, but is null",
              "throws: [json.exception.type_error.302] type must be string, but is null"},
             {{{"t", 5}}, "throws: [json.exception.type_error.302] type must be string, but is number",
              "throws: [json.exception.type_error.302] type must be string, but is number"},
             {json("text"), "throws: [json.exception.type_error.304] cannot use at() with string", ""},
         }) {
        EXPECT_EQ(outcome([&] { return text(payload, "t"); }), strict) << payload.dump();
        EXPECT_EQ(outcome([&] { return textIfPresent(payload, "t"); }), tolerant) << payload.dump();
    }
}

}  // namespace
}  // namespace kestrane::payload
