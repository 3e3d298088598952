#include "kestrane/broker/BacklogMemory.hpp"

#include <gtest/gtest.h>

namespace kestrane::agents::bus::zmq {
namespace {

using Clock = BacklogMemory::Clock;

// Pages go back a second after a connection closes, once; after a full queue every period as well. A hub
// that neither held a full queue nor lost a subscriber leaves the allocator alone.
TEST(BacklogMemory, GivesBackSoonAfterAConnectionClosesAndEveryPeriodAfterABacklog) {
    BacklogMemory memory;
    const Clock::time_point start{};
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod * 3));
    memory.connectionClosed(start);
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kAfterClose / 2));
    EXPECT_TRUE(memory.giveBackWhenDue(start + BacklogMemory::kAfterClose));
    EXPECT_FALSE(memory.giveBackWhenDue(start + BacklogMemory::kPeriod * 3));

    const Clock::time_point backlog = start + BacklogMemory::kPeriod * 4;
    memory.backlogSeen(backlog);
    EXPECT_FALSE(memory.giveBackWhenDue(backlog + BacklogMemory::kPeriod / 2));
    EXPECT_TRUE(memory.giveBackWhenDue(backlog + BacklogMemory::kPeriod));
    EXPECT_FALSE(memory.giveBackWhenDue(backlog + BacklogMemory::kPeriod + BacklogMemory::kAfterClose));

    const Clock::time_point closed = backlog + BacklogMemory::kPeriod + std::chrono::seconds(2);
    memory.connectionClosed(closed);
    EXPECT_FALSE(memory.giveBackWhenDue(closed));
    EXPECT_TRUE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose));
    EXPECT_FALSE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose + BacklogMemory::kPeriod / 2));
    EXPECT_TRUE(memory.giveBackWhenDue(closed + BacklogMemory::kAfterClose + BacklogMemory::kPeriod));
}

}  // namespace
}  // namespace kestrane::agents::bus::zmq
