/*
 * Drives the process-wide CrashReporter through its static calls and reads back the events file it
 * writes. Settings are made first, init() then starts the writing, and breadcrumbs and exceptions
 * after it become one JSON line each. The reporter's state outlives a test, so each test that
 * writes sets a database path of its own and calls init() again. The limits on text length and on
 * repeated events are checked through the same file.
 */
#include "kestrane/bus/CrashReporter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace kestrane::agents::bus {
namespace crash_reporter_test {

std::vector<nlohmann::json> readLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// One process per test file, so the process-wide reporter starts fresh here.
TEST(CrashReporter, WritesOneLinePerBreadcrumbAndEventOnlyAfterInit) {
    // The parent folder is removed too, so neither level of the path exists when init() is called.
    const auto folder = std::filesystem::temp_directory_path() / ("kestrane-crash-" + std::to_string(getpid())) / "db";
    std::filesystem::remove_all(folder.parent_path());
    // These two calls come before any init() in the process and must leave no trace: the file
    // holds exactly 2 lines at the end. This holds a meaning only while this test runs first.
    CrashReporter::addBreadcrumb("before init");
    CrashReporter::captureException("Early", "ignored");

    CrashReporter::setEnvironment("production");
    CrashReporter::setRelease("kestrane@1.0.0");
    CrashReporter::setDsn("https://example.invalid/1");
    CrashReporter::setDatabasePath(folder);
    ASSERT_EQ(CrashReporter::init(), 0);
    CrashReporter::addBreadcrumb("User [u1] has been logged in");
    // The user is set after init() and still has to show up in the next event, unlike the settings
    // above, which are in place beforehand.
    CrashReporter::setUserId("u1");
    CrashReporter::captureException("ControlAPI", "socket closed");

    const auto lines = readLines(folder / CrashReporter::kEventsFileName);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["breadcrumb"]["type"], "default");
    EXPECT_EQ(lines[0]["breadcrumb"]["message"], "User [u1] has been logged in");
    const nlohmann::json& event = lines[1]["event"];
    EXPECT_EQ(event["exception"]["values"],
              nlohmann::json::parse(R"([{"type":"ControlAPI","value":"socket closed"}])"));
    EXPECT_EQ(event["fingerprint"], nlohmann::json::parse(R"(["crash-error"])"));
    EXPECT_EQ(event["user"]["id"], "u1");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["release"], "kestrane@1.0.0");
    std::filesystem::remove_all(folder.parent_path());
}

TEST(CrashReporter, EachTextOfAnEntryIsCutAtItsLimit) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrane-crash-long-" + std::to_string(getpid())) / "db";
    std::filesystem::remove_all(folder.parent_path());
    CrashReporter::setDatabasePath(folder);
    ASSERT_EQ(CrashReporter::init(), 0);
    // A service's error body of 2 MB, as an exception's text and in a breadcrumb.
    const std::string body(2U << 20, 'e');
    CrashReporter::captureException("Long", "Request failed, response body: [" + body + "]");
    CrashReporter::addBreadcrumb("Exception Sent: " + body);
    CrashReporter::captureException(std::string(10000, 't'), "short");

    std::ifstream in(folder / CrashReporter::kEventsFileName);
    // The lines are kept as raw text because their length on disk is measured before any is
    // parsed.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3U);
    // The bound is for the whole line, with the JSON around the text included, so it is wider than
    // the limit of one text.
    for (const auto& line : lines)
        EXPECT_LT(line.size(), 3 * CrashReporter::kMaxTextBytes);
    // The start of the text must survive the cut, and a note inside the value must tell that it
    // was cut. On failure only the part from byte 4000 on is printed.
    const auto value = nlohmann::json::parse(lines[0])["event"]["exception"]["values"][0]["value"].get<std::string>();
    EXPECT_EQ(value.rfind("Request failed, response body: [eee", 0), 0U);
    EXPECT_NE(value.find("cut at the limit of 4096 bytes"), std::string::npos) << value.substr(4000);
    std::filesystem::remove_all(folder.parent_path());
}

TEST(CrashReporter, AFloodOfEventsLeavesTheFileSmall) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrane-crash-flood-" + std::to_string(getpid())) / "db";
    std::filesystem::remove_all(folder.parent_path());
    CrashReporter::setDatabasePath(folder);
    ASSERT_EQ(CrashReporter::init(), 0);
    // Every text differs by its index, yet the 3000 events may not get an allowance each: together
    // with the last one they must fit in 12 lines.
    for (int index = 0; index < 3000; ++index) {
        CrashReporter::captureException(
            "Error", "Invalid `type` field value=Input" + std::to_string(index) + " of payload's object");
    }
    // An event of another type and text must still be written, as the last line, even though the
    // flood has used up its own allowance.
    CrashReporter::captureException("exception", "a different failure");

    const auto lines = readLines(folder / CrashReporter::kEventsFileName);
    EXPECT_LE(lines.size(), 12u);
    EXPECT_EQ(lines.back()["event"]["exception"]["values"][0]["value"], "a different failure");
    EXPECT_LT(std::filesystem::file_size(folder / CrashReporter::kEventsFileName), 8u * 1024);
    std::filesystem::remove_all(folder.parent_path());
}

TEST(CrashReporter, FingerprintHookReplacesOnlyTheFingerprint) {
    // A static function from event to event, so it needs no init(). The inner {"a", "b"} becomes a
    // JSON array, and the result holds the new fingerprint alone, not added to the old two, while
    // "level" stays.
    const auto event = CrashReporter::setFingerprint({{"level", "error"}, {"fingerprint", {"a", "b"}}}, "crash-error");
    EXPECT_EQ(event, nlohmann::json::parse(R"({"level":"error","fingerprint":["crash-error"]})"));
}

}  // namespace crash_reporter_test
}  // namespace kestrane::agents::bus
