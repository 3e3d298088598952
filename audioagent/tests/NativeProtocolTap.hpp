/*
 * Listens on a socket of its own and opens one connection to the server for each client it
 * accepts. Two threads per connection copy the bytes, one for each direction, and the one reading
 * from the client also follows the packet framing to count audio messages. The counters are
 * atomic, so they can be read while streaming goes on. The destructor stops the acceptor first,
 * then the relays, and closes the sockets only when no thread uses them any more.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrane::audioagent::test {

// A socket between libpulse clients and a private sound server: it passes everything on both ways and counts
// the audio messages the clients send (the native protocol's packets on a stream's channel, not commands).
// Only for a server that takes audio inside its messages, as PipeWire's PulseAudio server does: PulseAudio
// hands it over in shared memory, whose file descriptors this tap does not pass on.
class NativeProtocolTap {
public:
    // Bytes are the payload lengths announced in the packet descriptors, without the descriptors
    // themselves.
    struct Audio {
        std::uint64_t messages = 0;
        std::uint64_t bytes = 0;
    };

    // Clients can connect as soon as this returns, since the socket already listens; those
    // arriving before the acceptor runs wait in the backlog. The bind fails if something already
    // exists at the tap's path.
    NativeProtocolTap(std::filesystem::path serverSocket, const std::filesystem::path& tapSocket)
        : serverSocket_(std::move(serverSocket)), address_("unix:" + tapSocket.string()) {
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un where = addressOf(tapSocket);
        if (listening_ < 0 || ::bind(listening_, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 ||
            ::listen(listening_, 4) != 0) {
            // Saved first, because close may overwrite errno before the message is built.
            const int error = errno;
            if (listening_ >= 0) {
                ::close(listening_);
            }
            throw std::runtime_error("NativeProtocolTap: cannot listen at " + tapSocket.string() + ": " +
                                     std::strerror(error));
        }
        acceptor_ = std::thread([this] { acceptClients(); });
    }

    ~NativeProtocolTap() {
        ::shutdown(listening_, SHUT_RDWR);  // wakes the acceptor
        // Once the acceptor is gone, no socket or relay can be added, so the loops below see the
        // full lists.
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (const int socket : sockets_) {
                ::shutdown(socket, SHUT_RDWR);  // ends each relay's read
            }
        }
        for (auto& relay : relays_) {
            relay.join();
        }
        // Closed only after the joins: a descriptor closed earlier could be reused by another open
        // while a relay still reads or writes that number.
        for (const int socket : sockets_) {
            ::close(socket);
        }
        ::close(listening_);
    }

    // The threads hold this object's address, so it must stay where it was built.
    NativeProtocolTap(const NativeProtocolTap&) = delete;
    NativeProtocolTap& operator=(const NativeProtocolTap&) = delete;

    // The address a client connects to (PULSE_SERVER) to go through the tap.
    const std::string& address() const { return address_; }

    // What the clients sent so far.
    Audio audioSent() const { return {messages_.load(), bytes_.load()}; }

private:
    static constexpr std::size_t descriptorBytes = 20;  // length, channel, offset (two words), flags
    static constexpr std::uint32_t commandChannel = 0xffffffff;

    static sockaddr_un addressOf(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        // The comparison keeps one byte for the terminating zero: with Linux's 108-byte sun_path,
        // the longest path is 107 characters.
        if (text.size() >= sizeof(address.sun_path)) {
            throw std::runtime_error("NativeProtocolTap: socket path too long: " + text);
        }
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        return address;
    }

    // Each byte is widened before the shift, so a high first byte cannot run into the sign of an
    // int. Bytes 00 00 10 00 give 4096.
    static std::uint32_t bigEndianAt(const unsigned char* bytes) {
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
               std::uint32_t{bytes[3]};
    }

    void acceptClients() {
        for (;;) {
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // The destructor's shutdown of the listening socket ends the loop here.
                return;
            }
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un where = addressOf(serverSocket_);
            std::lock_guard lock(mutex_);
            // Listed before anything can fail, so the destructor closes the client's socket even
            // if the server cannot be reached. Sockets and threads of ended connections also stay
            // listed until then.
            sockets_.push_back(client);
            if (server < 0) {
                ::shutdown(client, SHUT_RDWR);
                // The shut-down client sees its connection end, while the tap goes on accepting
                // others.
                continue;
            }
            sockets_.push_back(server);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
                ::shutdown(client, SHUT_RDWR);
                continue;
            }
            relays_.emplace_back([this, client, server] { relay(client, server, true); });
            relays_.emplace_back([this, client, server] { relay(server, client, false); });
        }
    }

    // Passes what `from` sends on to `to` until either side closes; the clients' side is counted.
    void relay(int from, int to, bool fromClient) {
        std::vector<unsigned char> buffer(64 * 1024);
        // Kept across reads, because a read can end in the middle of a descriptor or a payload.
        unsigned char descriptor[descriptorBytes];
        std::size_t descriptorFill = 0;
        std::size_t payloadLeft = 0;
        for (;;) {
            const ssize_t got = ::read(from, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            if (fromClient) {
                // Counted before being sent on, so whatever the server has received is already in
                // the totals.
                count(buffer.data(), static_cast<std::size_t>(got), descriptor, descriptorFill, payloadLeft);
            }
            if (!sendAll(to, buffer.data(), static_cast<std::size_t>(got))) {
                break;
            }
        }
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
    }

    // Alternates between collecting a 20-byte descriptor and skipping the payload it announces.
    // For a read of 70 bytes starting with a descriptor of length 100 on a stream's channel, 20
    // bytes fill the descriptor, one message and 100 bytes are counted, and 50 bytes are skipped;
    // payloadLeft stays 50 for the next read.
    void count(const unsigned char* data, std::size_t size, unsigned char* descriptor, std::size_t& descriptorFill,
               std::size_t& payloadLeft) {
        while (size > 0) {
            if (payloadLeft > 0) {
                const std::size_t skipped = std::min(payloadLeft, size);
                payloadLeft -= skipped;
                data += skipped;
                size -= skipped;
                continue;
            }
            // Takes only what the descriptor still lacks: with 12 bytes held from the last read,
            // at most 8 more.
            const std::size_t taken = std::min(descriptorBytes - descriptorFill, size);
            std::memcpy(descriptor + descriptorFill, data, taken);
            descriptorFill += taken;
            data += taken;
            size -= taken;
            if (descriptorFill == descriptorBytes) {
                descriptorFill = 0;
                // A length of zero leaves nothing to skip, so the next byte starts another
                // descriptor.
                payloadLeft = bigEndianAt(descriptor);
                if (bigEndianAt(descriptor + 4) != commandChannel) {
                    messages_.fetch_add(1);
                    bytes_.fetch_add(payloadLeft);
                }
            }
        }
    }

    // A send may accept only part of the data, so it repeats until all is gone. MSG_NOSIGNAL turns
    // a closed peer into an error return, where SIGPIPE would by default end the whole test
    // process.
    static bool sendAll(int socket, const unsigned char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    const std::filesystem::path serverSocket_;
    const std::string address_;
    int listening_ = -1;
    // Relays of several clients add to both counters. They are separate atomics, so a reading
    // taken during streaming may include a message whose bytes are not added yet.
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<std::uint64_t> bytes_{0};
    // Guards the socket and relay lists while the acceptor may still add to them.
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

}  // namespace kestrane::audioagent::test
