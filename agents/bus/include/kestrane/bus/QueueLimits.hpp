#pragma once

#include <cstddef>

namespace kestrane::agents::bus {

// The load the bus is sized for: a burst of kSocketQueueMessages messages at once, from one sender or
// to one receiver, waits in full in the participants' own queues (each one's PUB socket, and each SUB
// socket of the receiver) while the receiver catches up; ZeroMQ's own default of 1,000 at every hop let the
// rest go without a word. A sender whose queue to the hub is full is refused and counts the drop in its log.
inline constexpr int kSocketQueueMessages = 100'000;

// What the hub holds for one SUB socket, and from one publisher, in the desktop program's memory. A burst
// passes through it on its way to the receiver's own queue, so it only needs to cover how far ZeroMQ's I/O
// threads fall behind the hub's loop (bursts of 100,000 went whole through it in test runs side by side on a
// loaded machine; at ZeroMQ's default of 1,000, bursts of 10,000 lost messages); for a participant that stops
// reading it is the most the desktop keeps, five sockets per participant (docs/bus.md).
inline constexpr int kHubQueueMessages = 10'000;

}  // namespace kestrane::agents::bus
