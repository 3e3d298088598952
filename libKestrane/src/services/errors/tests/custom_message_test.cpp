// Custom messages reach the crash-report file as message events, bounded like every other event.
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/errors/CaptureCustomMessage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrane::except {
namespace custom_message_test {

namespace bus = agents::bus;

std::vector<nlohmann::json> readLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// One process per test file: the process-wide reporter starts here.
TEST(CaptureCustomMessage, WritesOneInfoMessageEventUnderTheCustomLoggerAndAFloodStaysBounded) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrane-custom-" + std::to_string(::getpid())) / "db";
    std::filesystem::remove_all(folder.parent_path());
    bus::CrashReporter::setDatabasePath(folder);
    ASSERT_EQ(bus::CrashReporter::init(), 0);
    bus::CrashReporter::setUserId("user-7");

    captureCustomMessage("[Reactor] Exception in BusService: socket closed");
    auto lines = readLines(folder / bus::CrashReporter::kEventsFileName);
    ASSERT_EQ(lines.size(), 1U);
    const auto& event = lines[0]["event"];
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["logger"], "custom");
    EXPECT_EQ(event["message"]["formatted"], "[Reactor] Exception in BusService: socket closed");
    EXPECT_EQ(event["user"]["id"], "user-7");
    EXPECT_FALSE(event.contains("exception"));

    // Each text differs (they carry the payload that failed): still a few lines a minute, not one each.
    for (int index = 0; index < 2000; ++index)
        captureCustomMessage("Error while parsing json message: " + std::to_string(index));
    lines = readLines(folder / bus::CrashReporter::kEventsFileName);
    EXPECT_LE(lines.size(), 12U);
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace custom_message_test
}  // namespace kestrane::except
