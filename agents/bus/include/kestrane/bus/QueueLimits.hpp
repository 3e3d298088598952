#pragma once

#include <cstddef>

namespace kestrane::agents::bus {

// The load the bus is sized for: a burst of kSocketQueueMessages messages at once, from one sender or
// to one receiver, waits in full in the participants' own queues (each one's PUB socket, and each SUB
// socket of the receiver) while the receiver catches up; ZeroMQ's own default of 1,000 at every hop let the
// rest go without a word. A sender whose queue to the hub is full is refused and counts the drop in its log.
inline constexpr int kSocketQueueMessages = 100'000;

// What the hub holds for one SUB socket, in the desktop program's memory: for a participant that stops reading
// it is the most the desktop keeps, five sockets per participant (docs/bus.md). A burst does not wait here: a
// message that finds a reading participant's queue full waits in the hub, and the publishers' messages behind
// it in their own queues, until there is room (ProxyBroker).
inline constexpr int kHubQueueMessages = 1'000;

// What the hub takes from each publisher before the rest waits in the publisher's queue. ZeroMQ counts the
// room of a queue in steps (the reader tells the writer how much it read every time it has read all but
// 1,024 of the queue's bound), so a burst of kSocketQueueMessages is only taken whole while the hub keeps up
// with the sender to within this many; at 1,000 a burst from a sender that had sent 2,000 before was refused
// near its end.
inline constexpr int kHubIntakeMessages = 10'000;

}  // namespace kestrane::agents::bus
