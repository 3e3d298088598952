#include "kestrane/broker/PublicBroker.hpp"

#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace kestrane::broker {

namespace bus = agents::bus;
namespace names = agents::bus::names;

namespace {
// One registration in an answer: the entry and its two members, at most about 80 bytes of text.
constexpr std::size_t kMostSourceTypes = 12;
static_assert(kMostSourceTypes * (PublicBroker::kMaxReportedPerType * 3 + 3) + 16 < bus::kMaxEnvelopeElements);
static_assert(kMostSourceTypes * PublicBroker::kMaxReportedPerType * 80 < bus::kMaxEnvelopeBytes / 2);

constexpr const char* kDefaultConfigText =
    R"({"brokerPubAddress": "tcp://127.0.0.1:6001", "brokerSubAddress": "tcp://127.0.0.1:6000"})";
constexpr const char* kPubAddressKey = "brokerPubAddress";
constexpr const char* kSubAddressKey = "brokerSubAddress";
constexpr const char* kBrokerVersion = "1.0.0";
constexpr auto kPollTimeout = std::chrono::milliseconds(10);

nlohmann::json builtInConfig() {
    spdlog::debug("PublicBroker:: creating default config");
    return PublicBroker::defaultConfig();
}

}  // namespace

nlohmann::json PublicBroker::defaultConfig() { return nlohmann::json::parse(kDefaultConfigText); }

PublicBroker::PublicBroker() : PublicBroker(builtInConfig()) {}

PublicBroker::PublicBroker(const nlohmann::json& config)
    : PublicBroker(config.at(kPubAddressKey).get<std::string>(), config.at(kSubAddressKey).get<std::string>()) {}

PublicBroker::PublicBroker(const std::string& publishAddress, const std::string& subscribeAddress) {
    self_.sourceId = kBrokerSourceId;
    self_.sourceUuid = bus::Uuid::generate();
    self_.sourceType = bus::SourceType::Broker;
    self_.sourceVersion = *bus::SemanticVersion::parse(kBrokerVersion);

    proxy_ = std::make_unique<bus::zmq::ProxyBroker>(publishAddress, subscribeAddress);
    reactor_ = std::make_unique<bus::Reactor>(bus::ReactorConfig{
        [this](bus::Message message) { registerAgent(std::move(message)); },
        [this](std::exception_ptr error) { onReactorError(error); },
        publishAddress,
        subscribeAddress,
        kPollTimeout,
        // All the broker reads: the hub need not copy the replies and events of every exchange to it.
        {bus::Channel::Init, bus::Channel::Commands},
    });
    reactorThread_ = std::make_unique<bus::WorkerThread>([reactor = reactor_.get()] { reactor->run(); },
                                                         [reactor = reactor_.get()] { reactor->stop(); });
    // Any participant may publish anything under any header: only a desktop this broker registered, under the
    // UUID it registered with, may stop the bus.
    shutdownHandler_ = std::make_unique<bus::ShutdownMessageHandler>(
        [this](bus::ShutdownReason) { stop(); }, kBrokerSourceId,
        [this](const bus::Message& shutdown) { return desktops_.judge(shutdown); });
    registry_ = std::make_unique<Registry>();
}

PublicBroker::~PublicBroker() {
    stop();
    // The reactor thread is the registry's only user: it goes first.
    if (reactorThread_)
        reactorThread_->stop();
    reactorThread_.reset();
    registry_.reset();
    reactor_.reset();
    proxy_.reset();
    shutdownHandler_.reset();
}

void PublicBroker::run() {
    if (running_.load() || !proxy_)
        return;
    try {
        proxy_->start();
    } catch (const std::exception& exception) {
        spdlog::error("Cannot initialize ProxyBroker on PublicBroker '{}'", exception.what());
        return;
    }
    reactorThread_->start();
    running_.store(true);
    stopSignal_.get_future().wait();

    reactorThread_->stop();
    reactorThread_.reset();
    reactor_.reset();
    proxy_.reset();
    running_.store(false);
}

void PublicBroker::stop() {
    // Once only: a second Shutdown is no error, and a stop that arrives while run() is still starting
    // is not lost.
    if (!stopRequested_.exchange(true)) {
        stopSignal_.set_value(true);
    }
}

void PublicBroker::reportDesktopsBeyondCap() {
    desktopsBeyondCap_.reportWhenDue([this](std::size_t count) {
        spdlog::warn(
            "{} desktops registered beyond the {} whose Shutdown the broker obeys since the last line (the "
            "latest {})",
            count, bus::ShutdownSenders::kMaxDesktops, lastDesktopBeyondCap_);
    });
}

void PublicBroker::registerAgent(bus::Message message) {
    if (errorLog_.hasSuppressed())
        errorLog_.flush();
    reportDesktopsBeyondCap();
    const std::string type = bus::textMember(message.payload, names::kType);
    if (message.header.channel == bus::toNumber(bus::Channel::Init) && message.header.sourceId == 0 &&
        type == names::kInitComplete) {
        const bus::Uuid uuid = bus::Uuid::fromText(message.payload.at(names::kSourceUuid).get<std::string>());
        const bus::SourceType sourceType =
            bus::sourceTypeFromName(message.payload.at(names::kSourceType).get<std::string>()).value();
        if (uuid.isNil()) {
            throw std::invalid_argument(
                fmt::format("InitComplete from a {} refused: its \"sourceUuid\" is no valid UUID",
                            bus::sourceTypeName(sourceType)));
        }
        const auto agents = registry_->find(sourceType);
        if (agents != registry_->end()) {
            const auto registered =
                std::find_if(agents->second.begin(), agents->second.end(),
                             [&](const RegisteredAgent& agent) { return agent.sourceUuid == uuid; });
            if (registered != agents->second.end()) {
                // The participant repeats InitComplete only while it has no id: its InitAck was lost (a
                // subscription that was not yet through the proxy). It gets the id it already has again.
                spdlog::debug("An agent with sourceUuid '{}' is already registered", uuid.toString());
                sendInitAck(message, registered->sourceId);
                return;
            }
        }
        onInitComplete(message, sourceType, uuid);
    } else if (message.header.channel == bus::toNumber(bus::Channel::Commands)) {
        dispatch(message);
    }
}

void PublicBroker::dispatch(const bus::Message& message) {
    const std::string type = bus::textMember(message.payload, names::kType);
    if (type == names::kGetInitializedAgents) {
        onGetInitializedAgents(message);
    } else if (type == names::kShutdown) {
        shutdownHandler_->handle(message);
    }
}

void PublicBroker::onInitComplete(const bus::Message& request, bus::SourceType type, const bus::Uuid& uuid) {
    const std::uint32_t assigned = lastAssignedId_.fetch_add(1) + 1;
    (*registry_)[type].push_back(RegisteredAgent{assigned, uuid});
    if (type == bus::SourceType::UI && !desktops_.addDesktop(assigned, uuid)) {
        desktopsBeyondCap_.add();
        lastDesktopBeyondCap_ = assigned;
        reportDesktopsBeyondCap();
    }
    spdlog::debug("Received InitComplete from {} : {} assignedId = {} ", bus::sourceTypeName(type), uuid.toString(),
                  assigned);

    sendInitAck(request, assigned);
}

void PublicBroker::sendInitAck(const bus::Message& request, std::uint32_t assigned) {
    bus::Message reply = makeReply(request, bus::Channel::Init);
    reply.payload[names::kType] = names::kInitAck;
    reply.payload[names::kObject] = {{names::kSourceId, assigned}};
    reactor_->send(std::move(reply));
}

void PublicBroker::onGetInitializedAgents(const bus::Message& request) {
    spdlog::debug("Received GetInitializedAgents coming from agent: {}", request.header.sourceId);
    nlohmann::json groups = nlohmann::json::array();
    std::size_t leftOut = 0;
    for (const auto& [type, agents] : *registry_) {
        nlohmann::json sources = nlohmann::json::array();
        const std::size_t reported = std::min(agents.size(), kMaxReportedPerType);
        for (std::size_t index = 0; index < reported; ++index) {
            const RegisteredAgent& agent = agents[index];
            sources.push_back({{names::kSourceId, agent.sourceId}, {names::kSourceUuid, agent.sourceUuid.toString()}});
        }
        leftOut += agents.size() - reported;
        groups.push_back({{names::kSourceType, bus::sourceTypeName(type)}, {names::kSources, std::move(sources)}});
    }
    if (const auto now = std::chrono::steady_clock::now(); leftOut > 0 && now - lastCutReport_ >= std::chrono::seconds(1)) {
        lastCutReport_ = now;
        spdlog::warn("GetInitializedAgents answered with the first {} registrations of each source type; {} more "
                     "are left out",
                     kMaxReportedPerType, leftOut);
    }
    bus::Message reply = makeReply(request, bus::Channel::Responses);
    reply.payload[names::kType] = names::kGetInitializedAgents;
    reply.payload[names::kObject] = std::move(groups);
    reactor_->send(std::move(reply));
}

bus::Message PublicBroker::makeReply(const bus::Message& request, bus::Channel channel) const {
    bus::Message reply;
    reply.header = {bus::toNumber(channel), kBrokerSourceId, request.header.version};
    reply.payload = nlohmann::json::object();
    // A request without an id gets a reply without one.
    if (const auto id = request.payload.find(names::kId); id != request.payload.end()) {
        reply.payload[names::kId] = *id;
    }
    reply.payload[names::kSourceUuid] = self_.sourceUuid.toString();
    reply.payload[names::kSourceType] = bus::sourceTypeName(self_.sourceType);
    reply.payload[names::kSourceVersion] = self_.sourceVersion.toString();
    return reply;
}

void PublicBroker::onReactorError(std::exception_ptr error) { errorLog_.log(std::move(error)); }

}  // namespace kestrane::broker
