#include "kestrane/broker/BacklogMemory.hpp"

#include <malloc.h>

#include <algorithm>

namespace kestrane::agents::bus::zmq {

void BacklogMemory::backlogSeen(Clock::time_point now) {
    if (!seen_)
        due_ = now + kPeriod;
    seen_ = true;
}

void BacklogMemory::connectionClosed(Clock::time_point now) {
    if (seen_)
        due_ = std::min(due_, now + kAfterClose);
}

bool BacklogMemory::giveBackWhenDue(Clock::time_point now) {
    if (!seen_ || now < due_)
        return false;
    malloc_trim(0);
    due_ = now + kPeriod;
    return true;
}

}  // namespace kestrane::agents::bus::zmq
