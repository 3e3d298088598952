#pragma once

#include <cstddef>

namespace kestrane::agents::bus {

// The load the bus is sized for: a burst of kSocketQueueMessages messages at once, from one sender or
// to one receiver, waits in full at every hop (each participant's PUB and SUB sockets, the hub's XSUB
// and XPUB sides) while the receiver catches up; ZeroMQ's own default of 1,000 let the rest go without
// a word. The memory is only taken while a burst waits (about 50 MB for 100,000 commands of usual
// size). A sender whose queue to the hub is full is refused and counts the drop in its log.
inline constexpr int kSocketQueueMessages = 100'000;

}  // namespace kestrane::agents::bus
