/*
 * Checks how key-bind records are read from and written to JSON, how actions compare, and how the
 * list for the front end is built from them. Unknown names fall back to a default without an
 * error, while missing members and wrong JSON types throw the library's own exceptions. The later
 * tests merge user binds with the default actions, where equal data decides whether a default is
 * hidden, and check which key combinations count as held.
 */
#include "kestrane/services/keybinds/KeyBindRecords.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane::keybind {
namespace key_bind_records_test {

using nlohmann::json;

struct ReadCase {
    const char* name;
    const char* text;
    Interaction interaction;
    Command command;
    const char* data;
};

class ReadingAnAction : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingAnAction, TakesOnlyExactNames) {
    const auto& c = GetParam();
    const auto action = json::parse(c.text).get<Action>();
    EXPECT_EQ(action.interaction, c.interaction);
    EXPECT_EQ(action.command, c.command);
    EXPECT_EQ(action.data, json::parse(c.data));
}

// "onrelease" differs from "OnRelease" in case alone, yet it reads as OnPress. The command 3 is no
// string and reads as SetHearMyself, while the valid interaction beside it is kept. Data is taken
// as it stands, be it an object, null or an array.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingAnAction,
    ::testing::Values(
        ReadCase{"LowerCaseInteraction", R"({"interaction":"onrelease","command":"MuteMic","data":{}})",
                 Interaction::OnPress, Command::MuteMic, "{}"},
        ReadCase{"NumberIsNoName", R"({"interaction":"OnRelease","command":3,"data":null})", Interaction::OnRelease,
                 Command::SetHearMyself, "null"},
        ReadCase{"AnyData", R"({"interaction":"WhilePressing","command":"playSound","data":[1,"x"]})",
                 Interaction::WhilePressing, Command::PlaySound, R"([1,"x"])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingAnAction, FailsWithTheLibrarysErrors) {
    try {
        (void)json::parse(R"({"interaction":"OnPress","command":"MuteMic"})").get<Action>();
        // Reached only if the read did not throw.
        FAIL();
    } catch (const json::out_of_range& error) {
        // The library numbers its errors: 403 is a missing key, and 304 below is at() used on
        // something that is no object.
        EXPECT_EQ(error.id, 403);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("'data'"));
    }
    try {
        (void)json::array().get<Action>();
        FAIL();
    } catch (const json::type_error& error) {
        EXPECT_EQ(error.id, 304);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("cannot use at() with array"));
    }
}

TEST(WritingAnAction, SortsItsMembersAndNamesOutOfTableValuesByTheFirstName) {
    // Neither 7 nor 42 has a name, so writing uses the fallbacks that reading uses too, OnPress
    // and setHearMyself. Such a value does not survive a round trip; the named values below do,
    // null data included.
    Action action{static_cast<Interaction>(7), static_cast<Command>(42), {{"enabled", true}}};
    EXPECT_EQ(json(action).dump(), R"({"command":"setHearMyself","data":{"enabled":true},"interaction":"OnPress"})");
    action = {Interaction::OnRelease, Command::ToggleVoiceChanger, nullptr};
    EXPECT_EQ(json(action).get<Action>(), action);
}

struct KeysCase {
    const char* name;
    const char* text;
    KeyCodeSet keys;
    const char* written;
};

class ReadingKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(ReadingKeys, MakesAnOrderedSet) {
    const auto keys = keyCodeSetFromJson(json::parse(GetParam().text));
    EXPECT_EQ(keys, GetParam().keys);
    EXPECT_EQ(keyCodeSetToJson(keys).dump(), GetParam().written);
}

// Reading sorts and drops duplicates, so 65,17,65 becomes 17,65. Numbers are converted to integers
// first: 1.9 is cut to 1 and true counts as 1, which leaves a single key. 0x20000037 is 536870967
// and passes through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ReadingKeys,
                         ::testing::Values(KeysCase{"Duplicates", "[65,17,65]", {17, 65}, "[17,65]"},
                                           KeysCase{"FloatAndBoolean", "[1.9,true]", {1}, "[1]"},
                                           KeysCase{"KeypadCode", "[536870967]", {0x20000037}, "[536870967]"},
                                           KeysCase{"Empty", "[]", {}, "[]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingKeys, RefusesWhatIsNoArrayOfNumbers) {
    // The first text fails as a container and the second at its element "A", after a valid 17.
    // Both raise error 302, so the message has to tell them apart.
    for (const auto& [text, message] : std::vector<std::pair<const char*, const char*>>{
             {"{}", "type must be array, but is object"}, {R"([17,"A"])", "type must be number, but is string"}}) {
        try {
            (void)keyCodeSetFromJson(json::parse(text));
            // Unlike FAIL, this does not leave the test, so the remaining text is still tried.
            ADD_FAILURE() << text;
        } catch (const json::type_error& error) {
            EXPECT_EQ(error.id, 302);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(message));
        }
    }
}

TEST(ActionType, IsAsyncOnlyForTheExactWord) {
    // A missing member, another spelling and data that is no object all mean Sync without an
    // error. Only a member that is present but no string throws, as the last check shows.
    const std::vector<std::pair<const char*, ActionType>> cases{{R"({"actionType":"async"})", ActionType::Async},
                                                                {R"({"actionType":"ASYNC"})", ActionType::Sync},
                                                                {R"({"actionType":"sync"})", ActionType::Sync},
                                                                {"{}", ActionType::Sync},
                                                                {"[]", ActionType::Sync},
                                                                {"null", ActionType::Sync}};
    for (const auto& [data, type] : cases)
        EXPECT_EQ((Action{Interaction::OnPress, Command::MuteMic, json::parse(data)}.actionType()), type) << data;
    EXPECT_THROW((Action{Interaction::OnPress, Command::MuteMic, {{"actionType", 1}}}.actionType()), json::type_error);
}

TEST(Actions, DifferByTheKindOfTheirData) {
    // JSON true and 1 are different types and never equal, though both could be read as "on". The
    // extra parentheses keep the commas of the braces from splitting the macro's arguments.
    EXPECT_FALSE((Action{Interaction::OnPress, Command::SetHearMyself, {{"enabled", true}}} ==
                  Action{Interaction::OnPress, Command::SetHearMyself, {{"enabled", 1}}}));
}

json listOf(const KeyBinds& binds) {
    // The last argument converts keys for display; returning them unchanged lets the tests compare
    // the stored codes.
    return buildKeyBindList(binds, defaultActions(), [](const KeyCodeSet& keys) { return keys; });
}

TEST(KeyBindList, WithoutUserBindsHoldsTheElevenDefaultsWithoutKeys) {
    const auto list = listOf({});
    ASSERT_EQ(list.size(), 11U);
    for (const auto& entry : list)
        EXPECT_EQ(entry.at("keys"), json::array());
    // The fixed index also pins the order of the defaults, not just their number.
    EXPECT_EQ(list[8].dump(), R"({"action":{"command":"MuteMic","data":{"actionType":"async"},"interaction":"OnPress"},"keys":[]})");
}

TEST(KeyBindList, AUserBindHidesOnlyTheDefaultWithEqualData) {
    KeyBinds binds;
    binds[{17, 65}] = Action{Interaction::OnPress, Command::SetHearMyself, {{"enabled", true}}};
    binds[{66}] = Action{Interaction::OnPress, Command::BringToFront, nullptr};
    const auto list = listOf(binds);
    // Two user binds and eleven defaults, less the one hidden, make twelve. User binds come first,
    // ordered by key set, and the remaining defaults follow in their own order.
    ASSERT_EQ(list.size(), 12U);
    EXPECT_EQ(list[0].at("keys").dump(), "[17,65]") << "key sets compare lexicographically";
    EXPECT_EQ(list[1].at("keys").dump(), "[66]");
    EXPECT_EQ(list[2].at("action").at("data"), (json{{"enabled", false}})) << "default 2 stays, 1 is hidden";
    const auto bringToFront = std::count_if(list.begin(), list.end(), [](const json& entry) {
        return entry.at("action").at("command") == "bringToFront";
    });
    EXPECT_EQ(bringToFront, 2) << "null data does not hide the default's {}";
}

TEST(HeldKeys, ACombinationIsHeldWhileAllItsKeysAre) {
    // Extra held keys, here 90, do not matter, and an empty combination counts as held even when
    // no key is down.
    EXPECT_TRUE(isHeld({17, 65}, {17, 65, 90}));
    EXPECT_FALSE(isHeld({17, 65}, {65}));
    EXPECT_TRUE(isHeld({}, {}));
    std::vector<KeyCodeSet> triggered{{17, 65}, {65}, {17}};
    // With only 65 still down, both sets containing 17 are dropped and {65} stays.
    dropReleased(triggered, {65});
    EXPECT_EQ(triggered, std::vector<KeyCodeSet>{{65}});
}

}  // namespace key_bind_records_test
}  // namespace kestrane::keybind
