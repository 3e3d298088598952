/*
 * Feeds command lines to parseProgramArguments and compares what comes back. Each table row holds
 * the arguments given and the results expected, and one parameterised test parses every row with
 * the same browser folder. Lines that must be refused run in a separate loop, because they end in
 * a CommandLineError and have no result to compare.
 */
#include "kestrane/desktop/ProgramArguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane::desktop {
namespace program_arguments_test {

using ::testing::ElementsAreArray;

const std::string kBrowserFolder = "/home/u/.cache/KestraneV3/browserCache/web";
// Built from kBrowserFolder, so it must stay below it: these globals are initialised in the order
// they are written.
const std::vector<std::string> kSwitches{"--user-data-dir=" + kBrowserFolder};

struct CommandLine {
    std::string name;
    std::vector<std::string> given;
    std::vector<std::string> seen;  // before the appended switches
    // Rows are filled by position, so a row that sets a later field must also write those before
    // it: FrontendOrigin passes false and std::nullopt to reach its origin.
    bool boot = false;
    std::optional<std::string> deepLink = std::nullopt;
    std::optional<std::string> frontendOrigin = std::nullopt;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside CommandLine; a failure
// then shows the row's name.
void PrintTo(const CommandLine& line, std::ostream* out) { *out << line.name; }

class EntryArguments : public ::testing::TestWithParam<CommandLine> {};

TEST_P(EntryArguments, TheApplicationSeesWhatTheRulesLeave) {
    const auto& line = GetParam();
    const auto parsed = parseProgramArguments(line.given, kBrowserFolder);
    // The switches belong at the very end: for BootShort the full expectation is Kestrane, -b,
    // then the --user-data-dir switch. ElementsAreArray checks order as well as content.
    auto expected = line.seen;
    expected.insert(expected.end(), kSwitches.begin(), kSwitches.end());
    EXPECT_THAT(parsed.forApplication, ElementsAreArray(expected));
    EXPECT_EQ(parsed.boot, line.boot);
    EXPECT_EQ(parsed.deepLink, line.deepLink);
    EXPECT_EQ(parsed.frontendOrigin, line.frontendOrigin);
}

// The marked rows fix an order that is easy to break. With first, marked, second, third, the last
// argument takes the marked one's place and the list shrinks by one, giving first, third, second.
// Row names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryArguments,
    ::testing::Values(
        CommandLine{"NoArguments", {"Kestrane"}, {"Kestrane"}},
        CommandLine{"BootLong", {"Kestrane", "--boot"}, {"Kestrane", "--boot"}, true},
        CommandLine{"BootShort", {"Kestrane", "-b"}, {"Kestrane", "-b"}, true},
        CommandLine{"BootTwice", {"Kestrane", "-b", "--boot"}, {"Kestrane", "-b", "--boot"}, true},
        CommandLine{"MarkedSwapsWithTheLast",
                    {"Kestrane", "first", "--remote-debugging-port=9222", "second", "third"},
                    {"Kestrane", "first", "third", "second"}},
        CommandLine{"OnlyTheFirstMarkedGoes",
                    {"Kestrane", "--remote-debugging-port=1", "x", "--remote-debugging-port=2"},
                    {"Kestrane", "--remote-debugging-port=2", "x"}},
        CommandLine{"MarkedLastIsDropped", {"Kestrane", "a", "--remote-debugging-port=9"}, {"Kestrane", "a"}},
        CommandLine{"TheProgramNameIsNeverTaken", {"remote-debugging-port", "b"}, {"remote-debugging-port", "b"}},
        CommandLine{"DeepLink",
                    {"Kestrane", "kestrane://login?code=1"},
                    {"Kestrane", "kestrane://login?code=1"},
                    false,
                    "kestrane://login?code=1"},
        CommandLine{"CapitalisedIsNoDeepLink", {"Kestrane", "Kestrane://login"}, {"Kestrane", "Kestrane://login"}},
        CommandLine{"DeepLinkAfterBootIsNotOne",
                    {"Kestrane", "--boot", "kestrane://x"},
                    {"Kestrane", "--boot", "kestrane://x"},
                    true},
        CommandLine{"FrontendOrigin",
                    {"Kestrane", "--frontend-origin", "http://127.0.0.1:4173"},
                    {"Kestrane", "--frontend-origin", "http://127.0.0.1:4173"},
                    false,
                    std::nullopt,
                    "http://127.0.0.1:4173"},
        CommandLine{"FrontendOriginJoined",
                    {"Kestrane", "--frontend-origin=http://localhost:8080", "-b"},
                    {"Kestrane", "--frontend-origin=http://localhost:8080", "-b"},
                    true,
                    std::nullopt,
                    "http://localhost:8080"}),
    [](const auto& info) { return info.param.name; });

TEST(EntryArguments, UnknownOrMalformedOptionsAreRefused) {
    // Each element spells out its vector type because the loop cannot deduce one from bare nested
    // braces.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"Kestrane", "--verbose"}, std::vector<std::string>{"Kestrane", "--boot=maybe"},
          std::vector<std::string>{"Kestrane", "-x"}, std::vector<std::string>{"Kestrane", "--frontend-origin"},
          std::vector<std::string>{"Kestrane", "--frontend-origin", "null"},
          std::vector<std::string>{"Kestrane", "--frontend-origin", ""},
          std::vector<std::string>{"Kestrane", "--frontend-origin", "http://127.0.0.1:4173/"},
          std::vector<std::string>{"Kestrane", "--frontend-origin", "http://127.0.0.1:4173/index.html"},
          std::vector<std::string>{"Kestrane", "--frontend-origin", "127.0.0.1:4173"}}) {
        EXPECT_THROW(parseProgramArguments(line, kBrowserFolder), CommandLineError) << line.back();
    }
    EXPECT_NE(programUsage().find("--boot"), std::string::npos);
}

}  // namespace program_arguments_test
}  // namespace kestrane::desktop
