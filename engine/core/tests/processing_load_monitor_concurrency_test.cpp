#include "kestrane/core/ProcessingLoadMonitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kestrane::core::ProcessingLoadMonitor;
using kestrane::core::XrunRecord;

// The audio thread reports while a control thread reads and resets: every copy is a run of consecutive
// records (timestamps count up by one), never a torn or reordered list.
TEST(ProcessingLoadMonitorConcurrency, ReadersSeeConsecutiveRecordsWhileResetting) {
    ProcessingLoadMonitor monitor;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::int64_t timestamp = 0;
        for (int report = 0; report < 20000; ++report) {
            const XrunRecord records[] = {{XrunRecord::dropout, timestamp}, {XrunRecord::overrun, timestamp + 1}};
            timestamp += 2;
            monitor.addReport(1, 1, records);
        }
        done.store(true);
    });
    bool consecutive = true;
    int reads = 0;
    while (!done.load()) {
        const std::vector<XrunRecord> records = monitor.getXrunRecords();
        for (std::size_t i = 1; i < records.size(); ++i) {
            consecutive = consecutive && records[i].timestamp == records[i - 1].timestamp + 1;
        }
        if (++reads % 8 == 0) {
            monitor.reset();
        }
    }
    audio.join();
    EXPECT_TRUE(consecutive);
    EXPECT_LE(monitor.getXrunRecords().size(), ProcessingLoadMonitor::recordCapacity);
}
