#pragma once

#include <zmq.hpp>

#include <string>

namespace kestrane::agents::bus {

// The connection events of one socket (ZeroMQ's socket monitor) on a PAIR socket of their own, read on the
// watched socket's thread. Made before the watched socket connects or binds, so that none is missed; closed
// before it.
class SocketEvents {
public:
    // events: ZMQ_EVENT_* flags. Throws ::zmq::error_t.
    SocketEvents(::zmq::context_t& context, ::zmq::socket_t& watched, int events);
    ~SocketEvents();
    SocketEvents(SocketEvents&& other) noexcept;
    SocketEvents& operator=(SocketEvents&&) = delete;

    // Reads every event waiting; whether there was one.
    bool takeAll();
    // Readable when events may wait (ZMQ_FD).
    int fd() const { return fd_; }
    ::zmq::socket_t& socket() { return events_; }
    // Stops watching; nothing may be called afterwards but the destructor.
    void close();

private:
    void* watched_ = nullptr;
    ::zmq::socket_t events_;
    int fd_ = -1;
};

}  // namespace kestrane::agents::bus
