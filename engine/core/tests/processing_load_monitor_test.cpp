/*
 * Checks the monitor from a single thread: totals add up over reports, records come back in report
 * order, a reset empties both, and a full store turns new records away while the totals go on.
 * Each test builds its own monitor, so no state passes between them. The counts given to addReport
 * are independent of the records passed along with them, and some tests make the two disagree on
 * purpose.
 */
#include "kestrane/core/ProcessingLoadMonitor.hpp"

#include <gtest/gtest.h>

#include <vector>

using kestrane::core::ProcessingLoadMonitor;
using kestrane::core::XrunRecord;

TEST(ProcessingLoadMonitor, AddsTotalsAndKeepsRecordsInReportOrder) {
    ProcessingLoadMonitor monitor;
    const std::vector<XrunRecord> first{
        {XrunRecord::dropout, 10}, {XrunRecord::overrun, 11}, {XrunRecord::dropout, 12}};
    const std::vector<XrunRecord> second{
        {XrunRecord::dropout, 20}, {XrunRecord::dropout, 21}, {XrunRecord::overrun, 22}};
    monitor.addReport(2, 1, first);
    monitor.addReport(2, 1, second);
    EXPECT_EQ(monitor.getDropoutCount(), 4);
    EXPECT_EQ(monitor.getOverrunCount(), 2);
    std::vector<XrunRecord> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(monitor.getXrunRecords(), expected);
    // Reading must not consume the records, so a second read has to give the same list.
    EXPECT_EQ(monitor.getXrunRecords(), expected);
}

TEST(ProcessingLoadMonitor, ResetClearsTotalsAndRecords) {
    ProcessingLoadMonitor monitor;
    const std::vector<XrunRecord> records{{XrunRecord::overrun, 1}};
    monitor.addReport(3, 4, records);
    monitor.reset();
    EXPECT_EQ(monitor.getDropoutCount(), 0);
    EXPECT_EQ(monitor.getOverrunCount(), 0);
    EXPECT_TRUE(monitor.getXrunRecords().empty());
    monitor.addReport(0, 1, records);
    EXPECT_EQ(monitor.getXrunRecords(), records);
}

TEST(ProcessingLoadMonitor, FullRingDropsRecordsButStillCounts) {
    ProcessingLoadMonitor monitor;
    std::vector<XrunRecord> batch(1000);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The timestamp is the index within the batch, so the last record kept shows where the cut
        // fell.
        batch[i] = {XrunRecord::dropout, static_cast<std::int64_t>(i)};
    }
    for (int report = 0; report < 5; ++report) {
        monitor.addReport(1000, 0, batch);
    }
    EXPECT_EQ(monitor.getDropoutCount(), 5000);
    std::vector<XrunRecord> records = monitor.getXrunRecords();
    // The timestamp of 95 expected next fits only a capacity of 4096 (4 x 1000 + 96), so the two
    // must change together.
    ASSERT_EQ(records.size(), ProcessingLoadMonitor::recordCapacity);
    EXPECT_EQ(records.back().timestamp, 95);  // 4 whole reports, then 96 records of the fifth
    const std::vector<XrunRecord> late{{XrunRecord::overrun, -1}};
    monitor.addReport(0, 1, late);
    EXPECT_EQ(monitor.getOverrunCount(), 1);
    EXPECT_EQ(monitor.getXrunRecords().size(), ProcessingLoadMonitor::recordCapacity);
    // A reset makes room again, and records keep their order across the ring's wrap.
    monitor.reset();
    // Zero counts with 1000 records: the records are stored whatever the counts say.
    monitor.addReport(0, 0, batch);
    records = monitor.getXrunRecords();
    ASSERT_EQ(records.size(), batch.size());
    EXPECT_EQ(records, batch);
}
