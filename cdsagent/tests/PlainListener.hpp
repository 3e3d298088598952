#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane::cdsa::testing {

// A TCP port on the loopback address that accepts connections in the kernel and never answers: it
// shows whether, and how often, a client connected.
class PlainListener {
public:
    PlainListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 8) != 0)
            throw std::runtime_error("Cannot listen on the loopback address");
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::fcntl(socket_, F_SETFL, O_NONBLOCK);
    }
    ~PlainListener() { ::close(socket_); }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int port() const { return port_; }

    // The connections made since the last call.
    int takeConnections() const {
        int accepted = 0;
        for (int client = ::accept(socket_, nullptr, nullptr); client >= 0;
             client = ::accept(socket_, nullptr, nullptr)) {
            ++accepted;
            ::close(client);
        }
        return accepted;
    }
    bool wasConnected() const { return takeConnections() > 0; }

private:
    int socket_;
    int port_ = 0;
};

}  // namespace kestrane::cdsa::testing
