#pragma once

#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/WorkerThread.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::bustest {

namespace bus = agents::bus;

// Whether a listening socket could take the port on the loopback address now. Like ZeroMQ's listeners it
// reuses addresses, so a port whose last connection is still closing counts as free.
inline bool canListenOn(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

// The first port the kernel hands to outgoing connections.
inline int firstEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 32768;
    range >> first;
    return first;
}

// Whether this process could claim the port among the test processes of this machine: a lock on a file
// named by it, held to the process's end (the system lets it go then, however the process ends). A broker
// binds its port a second or more after the draw; another test process that drew the same port meanwhile
// found it free to listen on, and one of the two binds then failed with "Address already in use".
inline bool claimAmongTestProcesses(int port) {
    const auto folder = std::filesystem::temp_directory_path() / "kestrane-test-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const int fd = ::open((folder / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: it holds the claim
}

// A TCP port nobody listens on right now, for a broker of one test. It is drawn below the kernel's
// range for outgoing connections: a port from that range can go to any test's connecting socket between
// this check and the broker's bind, which then fails with "Address already in use". A random draw keeps
// parallel test processes apart, a claim (above) keeps them from sharing one, and one process never gets
// the same port twice.
inline int freeTcpPort() {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    static std::set<int> handedOut;
    const std::lock_guard lock(mutex);
    const int last = firstEphemeralPort() - 1;
    std::uniform_int_distribution<int> draw(std::max(1024, last - 12000), last);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = draw(random);
        if (!handedOut.contains(port) && canListenOn(port) && claimAmongTestProcesses(port)) {
            handedOut.insert(port);
            return port;
        }
    }
    throw std::runtime_error("no free TCP port");
}

struct BusAddresses {
    std::string publish;    // the broker's XPUB side; SUB sockets connect here
    std::string subscribe;  // the broker's XSUB side; PUB sockets connect here

    static BusAddresses onFreePorts() {
        return {"tcp://127.0.0.1:" + std::to_string(freeTcpPort()), "tcp://127.0.0.1:" + std::to_string(freeTcpPort())};
    }
    // ipc:// endpoints in a folder of the caller's, as the desktop program's bus is.
    static BusAddresses inFolder(const std::filesystem::path& folder) {
        return {"ipc://" + (folder / "bus-pub").string(), "ipc://" + (folder / "bus-sub").string()};
    }
};

// Polls until the predicate holds or the time-out passes; the time-out only bounds a failing test.
inline bool eventually(const std::function<bool()>& predicate,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Messages collected from another thread.
class Inbox {
public:
    void add(bus::Message message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    std::vector<bus::Message> matching(const std::function<bool(const bus::Message&)>& predicate) const {
        std::lock_guard lock(mutex_);
        std::vector<bus::Message> found;
        std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(found), predicate);
        return found;
    }
    // The messages from the index `first` on, in the order they came: a test that waits for thousands of
    // them reads each once instead of scanning them all at every poll.
    std::vector<bus::Message> since(std::size_t first) const {
        std::lock_guard lock(mutex_);
        return {messages_.begin() + static_cast<std::ptrdiff_t>(std::min(first, messages_.size())), messages_.end()};
    }
    std::vector<bus::Message> ofType(std::string_view type) const {
        return matching([type](const bus::Message& message) { return message.payload.value("type", "") == type; });
    }
    // Answers only: every reactor also hears its own requests, which carry the same type.
    std::vector<bus::Message> responsesOfType(std::string_view type) const {
        return matching([type](const bus::Message& message) {
            return message.header.channel == bus::toNumber(bus::Channel::Responses) &&
                   message.payload.value("type", "") == type;
        });
    }

private:
    mutable std::mutex mutex_;
    std::vector<bus::Message> messages_;
};

// A bare reactor on its own thread that records everything it receives and every reported error.
class BusProbe {
public:
    explicit BusProbe(const BusAddresses& addresses)
        : reactor_(bus::ReactorConfig{[this](bus::Message message) { received.add(std::move(message)); },
                                      [this](std::exception_ptr error) { recordError(error); }, addresses.publish,
                                      addresses.subscribe, std::chrono::milliseconds(10)}),
          thread_([this] { reactor_.run(); }, [this] { reactor_.stop(); }) {
        thread_.start();
    }

    bool send(bus::Message message) { return reactor_.send(std::move(message)); }

    std::vector<std::string> errors() const {
        std::lock_guard lock(errorMutex_);
        return errors_;
    }

    Inbox received;

private:
    void recordError(std::exception_ptr error) {
        std::lock_guard lock(errorMutex_);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            errors_.push_back(exception.what());
        }
    }

    bus::Reactor reactor_;
    bus::WorkerThread thread_;
    mutable std::mutex errorMutex_;
    std::vector<std::string> errors_;
};

// A bus participant as the agents run one: reactor thread plus controller thread. `channels`: what its
// reactor subscribes to at once; listenTo() adds one later, as a participant whose subscription reaches the
// broker late (ZeroMQ's slow joiner) hears nothing of that channel until then.
class Participant {
public:
    Participant(const BusAddresses& addresses, bus::MessagesControllerConfig config,
                std::vector<bus::Channel> channels = bus::ReactorConfig{}.channels)
        : addresses_(addresses) {
        controller_ = std::make_unique<bus::MessagesControllerImpl>(addReactor(std::move(channels)), std::move(config));
        controllerThread_ = std::make_unique<bus::WorkerThread>([this] { controller_->runLoop(); },
                                                                [this] { controller_->scheduleStop(); });
    }

    ~Participant() {
        controllerThread_->stop();
        for (auto& thread : reactorThreads_)
            thread->stop();
    }

    void start() {
        reactorThreads_.front()->start();
        controllerThread_->start();
    }

    // Subscribes to the channel now (after start()), on a reactor of its own whose messages go to the same
    // controller.
    void listenTo(bus::Channel channel) {
        addReactor({channel});
        reactorThreads_.back()->start();
    }

    bus::MessagesControllerImpl& controller() { return *controller_; }
    // The reactor it sends on.
    bus::Reactor& reactor() { return *reactors_.front(); }

private:
    bus::Reactor& addReactor(std::vector<bus::Channel> channels) {
        auto& reactor = *reactors_.emplace_back(std::make_unique<bus::Reactor>(bus::ReactorConfig{
            [this](bus::Message message) { controller_->onMessage(std::move(message)); }, nullptr, addresses_.publish,
            addresses_.subscribe, std::chrono::milliseconds(10), std::move(channels)}));
        reactorThreads_.push_back(
            std::make_unique<bus::WorkerThread>([&reactor] { reactor.run(); }, [&reactor] { reactor.stop(); }));
        return reactor;
    }

    BusAddresses addresses_;
    std::vector<std::unique_ptr<bus::Reactor>> reactors_;
    std::unique_ptr<bus::MessagesControllerImpl> controller_;
    std::vector<std::unique_ptr<bus::WorkerThread>> reactorThreads_;
    std::unique_ptr<bus::WorkerThread> controllerThread_;
};

inline bus::MessagesControllerConfig participantConfig(bus::SourceType type,
                                                       std::function<void(std::uint32_t)> onHandshake = {}) {
    bus::MessagesControllerConfig config;
    config.source.sourceUuid = bus::Uuid::generate();
    config.source.sourceType = type;
    config.source.sourceVersion = *bus::SemanticVersion::parse("0.7.37");
    config.handshakeCallback = std::move(onHandshake);
    return config;
}

// Routes the default logger into memory for the life of the object; only the last `keptLines` lines are kept.
class LogCapture {
public:
    explicit LogCapture(std::size_t keptLines = 4096)
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(keptLines)), previous_(spdlog::default_logger()) {
        sink_->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }

    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    std::size_t count(std::string_view text) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // The counts that the lines matching `line` carry (its first group), summed.
    std::size_t summedCounts(const std::regex& line) const {
        std::size_t total = 0;
        for (const std::string& text : lines()) {
            std::smatch match;
            if (std::regex_search(text, match, line))
                total += std::stoul(match[1]);
        }
        return total;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// A bare SUB socket on one channel, holding at most `queue` messages; a read waits up to `wait`.
inline ::zmq::socket_t channelSubscriber(const std::string& address, bus::Channel channel, int queue,
                                         std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    ::zmq::socket_t socket(bus::busContext(), ::zmq::socket_type::sub);
    socket.set(::zmq::sockopt::linger, 0);
    socket.set(::zmq::sockopt::rcvhwm, queue);
    socket.set(::zmq::sockopt::rcvtimeo, static_cast<int>(wait.count()));
    const auto prefix = bus::channelPrefix(channel);
    socket.set(::zmq::sockopt::subscribe, ::zmq::const_buffer(prefix.data(), prefix.size()));
    socket.connect(address);
    return socket;
}

// The memory a process (this one without a pid) has in RAM, in MiB.
inline double residentMiB(pid_t pid = 0) {
    std::ifstream statm(pid == 0 ? std::string("/proc/self/statm") : "/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) / (1 << 20);
}

inline bus::Message command(bus::Channel channel, std::uint32_t sourceId, nlohmann::json payload) {
    return bus::Message{{bus::toNumber(channel), sourceId, bus::kProtocolVersion}, std::move(payload), {}};
}

// A command of the desktop's as an agent's controller receives it: a fresh id, the desktop's identity.
inline bus::Message desktopCommand(const std::string& type, nlohmann::json object,
                                   std::vector<bus::RawDataPart> rawData = {}) {
    return bus::Message{{bus::toNumber(bus::Channel::Commands), 7, bus::kProtocolVersion},
                        {{"type", type},
                         {"id", bus::Uuid::generate().toString()},
                         {"sourceUuid", bus::Uuid::generate().toString()},
                         {"sourceType", "UI"},
                         {"sourceVersion", "1.0.0"},
                         {"object", std::move(object)}},
                        std::move(rawData)};
}

}  // namespace kestrane::bustest
