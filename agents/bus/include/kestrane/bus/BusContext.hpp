#pragma once

#include <zmq.hpp>

namespace kestrane::agents::bus {

// The process-wide ZeroMQ context in which every bus participant makes its sockets. Created on
// first use (thread-safe) and terminated at program exit, retried while termination is interrupted.
::zmq::context_t& busContext();

}  // namespace kestrane::agents::bus
