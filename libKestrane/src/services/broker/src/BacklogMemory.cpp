/*
 * Keeps a single due time for returning freed memory: a backlog or a closed connection sets it,
 * and the forwarding loop polls it.
 */
#include "kestrane/broker/BacklogMemory.hpp"

#include <malloc.h>

#include <algorithm>

namespace kestrane::agents::bus::zmq {

void BacklogMemory::backlogSeen(Clock::time_point now) {
    periodic_ = true;
    if (!due_)
        due_ = now + kPeriod;
}

void BacklogMemory::connectionClosed(Clock::time_point now) {
    // A close can only bring the due time forward: one due in 0.4 s stays, one due in 8 s becomes
    // 1 s.
    due_ = due_ ? std::min(*due_, now + kAfterClose) : now + kAfterClose;
}

bool BacklogMemory::giveBackWhenDue(Clock::time_point now) {
    if (!due_ || now < *due_)
        return false;
    malloc_trim(0);
    due_ = periodic_ ? std::optional(now + kPeriod) : std::nullopt;
    return true;
}

}  // namespace kestrane::agents::bus::zmq
