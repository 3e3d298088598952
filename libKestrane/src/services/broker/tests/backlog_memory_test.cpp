#include "kestrane/broker/BacklogMemory.hpp"

#include <gtest/gtest.h>

namespace kestrane::agents::bus::zmq {
namespace {

using Clock = BacklogMemory::Clock;

// Pages go back only after a backlog, then every period, and a second after a connection closes; a hub that
// never held one leaves the allocator alone.
TEST(BacklogMemory, GivesBackAfterABacklogEveryPeriodAndSoonAfterAConnectionCloses) {
    BacklogMemory memory;
    const Clock::time_point start{};
    memory.connectionClosed(start);
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod * 3));

    memory.backlogSeen(start);
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod / 2));
    EXPECT_TRUE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod));
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod + BacklogMemory::kAfterClose));

    const Clock::time_point closed = start + BacklogMemory::kPeriod + std::chrono::seconds(2);
    memory.connectionClosed(closed);
    EXPECT_FALSE(memory.giveBackWhenDue(closed));
    EXPECT_TRUE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose));
    EXPECT_FALSE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose + BacklogMemory::kPeriod / 2));
    EXPECT_TRUE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose + BacklogMemory::kPeriod));
}

}  // namespace
}  // namespace kestrane::agents::bus::zmq
