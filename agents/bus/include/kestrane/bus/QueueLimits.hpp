#pragma once

#include <cstddef>

namespace kestrane::agents::bus {

// The load the bus is sized for: a burst of kSocketQueueMessages messages at once, from one sender or
// to one receiver, waits in full at every hop (each participant's PUB and receiving sockets, the hub's
// XSUB side and what it holds for each receiving socket) while the receiver catches up; ZeroMQ's own default of 1,000 let the rest go without
// a word. The memory is only taken while a burst waits (about 50 MB for 100,000 commands of usual
// size). A sender whose queue to the hub is full is refused and counts the drop in its log.
inline constexpr int kSocketQueueMessages = 100'000;

// What the hub holds at most for one receiving socket of a participant (one per channel it listens to) that
// does not read, counted in the bytes of the messages' frames, wherever they wait on their way (the hub's
// queue, the connection, the socket's own queue): large messages reach it long before kSocketQueueMessages.
// A message that does not fit is let go for that socket alone and counted; one larger than the bound goes
// to a socket that holds nothing.
inline constexpr std::size_t kParticipantQueueBytes = std::size_t{64} << 20;

}  // namespace kestrane::agents::bus
