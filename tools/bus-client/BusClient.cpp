/*
 * Joins the bus as one participant and lets callers wait synchronously for messages that arrive in
 * the background. The reactor hands each incoming message to receive, which stores replies and
 * events in received_, wakes the waiters and passes the message on to the controller. The waiting
 * methods search received_ under mutex_ through waitUntil. Outgoing messages go through publish,
 * which stamps the identity held by the controller.
 */
#include "BusClient.hpp"

#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/SourceType.hpp"

#include <stdexcept>

namespace kestrane::tools {

namespace bus = agents::bus;

// Two parts of sizes 5 and 3 give [{"index":0,"size":5},{"index":1,"size":3}]; without parts the
// payload stays untouched.
void declareRawData(bus::Message& message) {
    if (message.rawData.empty())
        return;
    auto& info = message.payload["rawDataInfo"] = nlohmann::json::array();
    for (std::size_t index = 0; index < message.rawData.size(); ++index) {
        info.push_back({{"index", index}, {"size", message.rawData[index].size()}});
    }
}

BusClient::BusClient(Addresses addresses, std::chrono::milliseconds joinTimeout, bus::SourceType type) {
    // The callback uses controller_, which does not exist yet, so the threads may start only once
    // both objects are built.
    reactor_ = std::make_unique<bus::Reactor>(
        bus::ReactorConfig{[this](bus::Message message) { receive(std::move(message)); }, nullptr, addresses.subscribe,
                           addresses.publish, std::chrono::milliseconds(10)});
    bus::MessagesControllerConfig config;
    config.source.sourceUuid = bus::Uuid::generate();
    config.source.sourceType = type;
    config.initCompleteDelay = std::chrono::milliseconds(100);
    // Only wakes the wait below, which then asks isInitialized itself.
    config.handshakeCallback = [this](std::uint32_t) { arrived_.notify_all(); };
    controller_ = std::make_unique<bus::MessagesControllerImpl>(*reactor_, std::move(config));
    reactorThread_ = std::make_unique<bus::WorkerThread>([this] { reactor_->run(); }, [this] { reactor_->stop(); });
    controllerThread_ = std::make_unique<bus::WorkerThread>([this] { controller_->runLoop(); },
                                                            [this] { controller_->scheduleStop(); });
    reactorThread_->start();
    controllerThread_->start();
    if (!waitUntil([this] { return controller_->isInitialized(); }, joinTimeout)) {
        // The destructor does not run when a constructor throws, so the threads are stopped here.
        controllerThread_->stop();
        reactorThread_->stop();
        throw std::runtime_error("The bus broker did not answer; is it running?");
    }
}

// The threads must stop first: received_, arrived_ and mutex_ are declared last and so are
// destroyed before the reactor and controller that lead into receive.
BusClient::~BusClient() {
    controllerThread_->stop();
    reactorThread_->stop();
}

void BusClient::receive(bus::Message message) {
    const auto channel = message.header.channel;
    if (channel == bus::toNumber(bus::Channel::Responses) || channel == bus::toNumber(bus::Channel::Events)) {
        {
            // Held only for the copy, so that neither the woken waiters nor the controller's
            // handling of the message run into a held lock.
            std::lock_guard lock(mutex_);
            received_.push_back(message);
        }
        arrived_.notify_all();
    }
    controller_->onMessage(std::move(message));
}

bool BusClient::registerHandler(std::unique_ptr<bus::MessageHandlerBase> handler) {
    return controller_->registerHandler(std::move(handler));
}

// The identity replaces whatever the caller put under these keys. The raw data is declared here
// too, so send and direct callers both get it.
void BusClient::publish(bus::Message message) {
    const auto source = controller_->source();
    message.header.sourceId = source.sourceId;
    message.payload["sourceId"] = source.sourceId;
    message.payload["sourceUuid"] = source.sourceUuid.toString();
    message.payload["sourceType"] = bus::sourceTypeName(source.sourceType);
    message.payload["sourceVersion"] = source.sourceVersion.toString();
    declareRawData(message);
    reactor_->send(std::move(message));
}

std::string BusClient::send(const std::string& type, const nlohmann::json& object,
                            std::vector<bus::RawDataPart> rawData) {
    const auto id = bus::Uuid::generate().toString();
    nlohmann::json payload{{"type", type}, {"id", id}};
    // A null object leaves the key out altogether instead of sending a null.
    if (!object.is_null())
        payload["object"] = object;
    publish(bus::Message{
        {bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, std::move(payload), std::move(rawData)});
    return id;
}

// Searches from the oldest message on, so a reply that came between send and this call is found.
// Replies are not removed: asking again for the same id gives the same one.
std::optional<bus::Message> BusClient::waitForReply(const std::string& id, std::chrono::milliseconds timeout) {
    std::optional<bus::Message> reply;
    waitUntil(
        [&] {
            for (const auto& message : received_) {
                if (message.header.channel == bus::toNumber(bus::Channel::Responses) &&
                    bus::textMember(message.payload, "id") == id) {
                    reply = message;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return reply;
}

std::optional<bus::Message> BusClient::request(const std::string& type, const nlohmann::json& object,
                                               std::vector<bus::RawDataPart> rawData,
                                               std::chrono::milliseconds timeout) {
    return waitForReply(send(type, object, std::move(rawData)), timeout);
}

std::vector<bus::Message> BusClient::events(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return eventsLocked(type);
}

// After a time-out the result may hold fewer than count events. It may also hold more, since
// events takes the lock anew after the wait.
std::vector<bus::Message> BusClient::waitForEvents(const std::string& type, std::size_t count,
                                                   std::chrono::milliseconds timeout) {
    // eventsLocked and not events, because waitUntil already holds mutex_ and locking it twice in
    // one thread is undefined.
    waitUntil([&] { return eventsLocked(type).size() >= count; }, timeout);
    return events(type);
}

std::vector<bus::Message> BusClient::eventsLocked(const std::string& type) const {
    std::vector<bus::Message> found;
    for (const auto& message : received_) {
        if (message.header.channel == bus::toNumber(bus::Channel::Events) &&
            bus::textMember(message.payload, "type") == type) {
            found.push_back(message);
        }
    }
    return found;
}

// The predicate is tested before any sleep, so a condition already met returns at once. The lock
// is released while sleeping, which lets receive add messages; on time-out the result is the
// predicate's last answer.
bool BusClient::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, predicate);
}

}  // namespace kestrane::tools
