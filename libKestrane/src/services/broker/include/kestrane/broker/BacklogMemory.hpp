#pragma once

#include <chrono>
#include <optional>

namespace kestrane::agents::bus::zmq {

// The memory of a backlog the hub held for a subscriber that stopped reading. Once ZeroMQ frees the messages
// (the subscriber read them or its connection closed) the allocator keeps the pages for the program's later
// use: 80 of the 81 MiB that 10,000 messages of 4 kB had taken stayed with the program after the subscriber
// left. The hub gives them back to the system itself (malloc_trim): a second after any subscriber's
// connection closed (whatever it held, it was the hub's only for that subscriber), and from the first backlog
// on every kPeriod. Used on the hub's forwarding thread only.
class BacklogMemory {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPeriod = std::chrono::seconds(10);
    static constexpr Clock::duration kAfterClose = std::chrono::seconds(1);

    // Some subscriber's queue was full: from now on the pages go back every kPeriod too.
    void backlogSeen(Clock::time_point now = Clock::now());
    // A subscriber's connection closed: ZeroMQ frees what waited for it a moment later.
    void connectionClosed(Clock::time_point now = Clock::now());
    // Gives the freed pages back when it is time; true when it did.
    bool giveBackWhenDue(Clock::time_point now = Clock::now());

private:
    bool periodic_ = false;
    std::optional<Clock::time_point> due_;
};

}  // namespace kestrane::agents::bus::zmq
