#include "kestrane/desktop/ApplicationRecords.hpp"

#include <gtest/gtest.h>

namespace kestrane::desktop {
namespace application_records_test {

using namespace std::chrono_literals;

TEST(ApplicationRecords, TheOpenRecordCountsWholeMillisecondsInSecondsAndNamesTheKindOfStart) {
    struct Case {
        std::chrono::nanoseconds sinceStart;
        bool boot;
        const char* expected;
    };
    for (const auto& [sinceStart, boot, expected] : {
             Case{1234567890ns, false, R"({"object":{"appOpenType":"manual","timeToAppOpen":1.234},"type":"applicationOpen"})"},
             Case{999999ns, true, R"({"object":{"appOpenType":"automatic","timeToAppOpen":0.0},"type":"applicationOpen"})"},
         }) {
        EXPECT_EQ(applicationOpenRecord(sinceStart, boot).dump(), expected);
    }
}

TEST(ApplicationRecords, TheCloseRecordHasAnObjectOnlyWhenTheCloseWasForced) {
    EXPECT_EQ(applicationCloseRecord(std::nullopt).dump(), R"({"type":"applicationClose"})");
    EXPECT_EQ(applicationCloseRecord("driver missing").dump(),
              R"({"object":{"forcedCloseReason":"driver missing"},"type":"applicationClose"})");
}

TEST(ApplicationRecords, TheProgramStartIsKeptForTheProcess) {
    const auto start = std::chrono::steady_clock::now() - 5s;
    recordProgramStart(start);
    EXPECT_EQ(programStart(), start);
}

}  // namespace application_records_test
}  // namespace kestrane::desktop
