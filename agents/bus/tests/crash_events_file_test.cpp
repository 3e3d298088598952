/*
 * Checks how crash events land on disk as JSON lines: how many lines one cause gets per period,
 * who may read the file, and when it rotates. Each test writes through CrashEventsFile and reads
 * the result back with readLines. The time of a write is an argument, so periods pass without
 * waiting.
 */
#include "kestrane/bus/CrashEventsFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace kestrane::agents::bus {
namespace crash_events_file_test {

using namespace std::chrono_literals;

// A line that is not complete JSON makes parse throw, which fails the test; a file that cannot be
// opened yields an empty list.
std::vector<nlohmann::json> readLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class CrashEvents : public testing::Test {
protected:
    CrashEvents() { std::filesystem::create_directories(folder); }
    ~CrashEvents() override { std::filesystem::remove_all(folder); }

    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-crash-events-" + std::to_string(getpid()));
    const CrashEventsFile::Clock::time_point start{};
};

TEST_F(CrashEvents, WritesAFewLinesPerCauseAndPeriodAndCountsTheRest) {
    CrashEventsFile file(folder / "events.jsonl", {3, 60s, 1 << 20});
    // Seconds 0 to 19 fall in one 60 s period with room for 3 lines, so n 0 to 2 are written and
    // 17 are only counted. write() returns true for those as well.
    for (int index = 0; index < 20; ++index)
        EXPECT_TRUE(file.write("Error", {{"n", index}}, start + 1s * index));
    EXPECT_TRUE(file.write("JSON error", {{"other", 1}}, start + 30s));
    // The period is over by second 61, so the count of 17 is written first and then this event.
    EXPECT_TRUE(file.write("Error", {{"n", 100}}, start + 61s));

    const auto lines = readLines(file.path());
    const std::vector<nlohmann::json> expected{
        {{"n", 0}},  {{"n", 1}}, {{"n", 2}}, {{"other", 1}}, {{"suppressed", {{"cause", "Error"}, {"count", 17}}}},
        {{"n", 100}}};
    EXPECT_EQ(lines, expected);
}

TEST_F(CrashEvents, TheFileIsTheUsersAlone) {
    CrashEventsFile file(folder / "events.jsonl", {3, 60s, 1 << 20});
    {
        std::ofstream older(file.path());
        older << "{}\n";
    }
    // The file exists and is open to everybody, so the write has to narrow permissions it did not
    // set itself.
    std::filesystem::permissions(file.path(), std::filesystem::perms::all);
    ASSERT_TRUE(file.write("Error", {{"n", 1}}, start));
    EXPECT_EQ(std::filesystem::status(file.path()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // With the file gone, the next write has to create it anew, again with narrow permissions; the
    // single line found at the end is n 2.
    std::filesystem::remove(file.path());
    ASSERT_TRUE(file.write("Error", {{"n", 2}}, start));
    EXPECT_EQ(std::filesystem::status(file.path()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readLines(file.path()).size(), 1u);
}

TEST_F(CrashEvents, RotatesTheFileBeforeItGrowsBeyondItsBound) {
    constexpr std::uintmax_t kMaxBytes = 2000;
    // The allowance of 1000 lines exceeds the 100 written, so only the size bound acts. At over 80
    // bytes a line, the events need more than 8000 bytes and rotate the 2000-byte file several
    // times.
    CrashEventsFile file(folder / "events.jsonl", {1000, 60s, kMaxBytes});
    const std::string filler(80, 'x');
    for (int index = 0; index < 100; ++index)
        ASSERT_TRUE(file.write("Error", {{"n", index}, {"text", filler}}, start));

    EXPECT_LE(std::filesystem::file_size(file.path()), kMaxBytes);
    EXPECT_LE(std::filesystem::file_size(file.rotatedPath()), kMaxBytes);
    const auto current = readLines(file.path());
    const auto rotated = readLines(file.rotatedPath());
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(rotated.empty());
    // The newest lines are kept, in order, across the two files.
    EXPECT_EQ(current.back()["n"], 99);
    // Consecutive numbers across the two files show that no event was dropped or written twice at
    // the last rotation.
    EXPECT_EQ(rotated.back()["n"].get<int>() + 1, current.front()["n"].get<int>());
}

}  // namespace crash_events_file_test
}  // namespace kestrane::agents::bus
