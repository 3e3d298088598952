#include "kestrane/services/kit/BusService.hpp"

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/SourceType.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <spdlog/spdlog.h>

namespace kestrane {

namespace bus = agents::bus;

namespace {

constexpr auto kPollTimeout = std::chrono::milliseconds(10);
constexpr std::string_view kDesktopVersion = "0.4.96";

// The broker's answer to GetInitializedAgents: one element per registered source type.
class InitializedAgentsHandler final : public bus::MessageHandlerBase {
public:
    explicit InitializedAgentsHandler(BusService& service) : service_(service) {}

    std::optional<bus::Message> handle(const bus::Message& message) override {
        QStringList names;
        const auto& object = message.payload.contains("object") ? message.payload.at("object") : nlohmann::json();
        if (object.is_array()) {
            for (const auto& element : object)
                names.push_back(QString::fromStdString(bus::textMember(element, "sourceType")));
        }
        emit service_.onProcessStarted(names);
        return std::nullopt;
    }

    bus::MessageKey key() const override { return {bus::toNumber(bus::Channel::Responses), "GetInitializedAgents"}; }

private:
    BusService& service_;
};

}  // namespace

BusService::BusService(BusAddresses addresses, QObject* parent) : QObject(parent), addresses_(std::move(addresses)) {
    reactor_ = std::make_unique<bus::Reactor>(
        bus::ReactorConfig{[this](bus::Message message) { onBusMessage(std::move(message)); }, nullptr,
                           addresses_.publish, addresses_.subscribe, kPollTimeout});
    bus::MessagesControllerConfig config;
    config.source.sourceUuid = bus::Uuid::generate();
    config.source.sourceType = bus::SourceType::UI;
    config.source.sourceVersion = *bus::SemanticVersion::parse(kDesktopVersion);
    config.initCompleteDelay = std::chrono::milliseconds(100);
    config.handshakeCallback = [](std::uint32_t id) { spdlog::debug("The desktop joined the bus as {}", id); };
    controller_ = std::make_unique<bus::MessagesControllerImpl>(*reactor_, std::move(config));
    controller_->registerHandler(std::make_unique<InitializedAgentsHandler>(*this));
    reactorThread_ = std::make_unique<bus::WorkerThread>([this] { reactor_->run(); }, [this] { reactor_->stop(); });
    controllerThread_ = std::make_unique<bus::WorkerThread>([this] { controller_->runLoop(); },
                                                            [this] { controller_->scheduleStop(); });
}

BusService::~BusService() { stop(); }

void BusService::start() {
    if (started_.exchange(true))
        return;
    reactorThread_->start();
    controllerThread_->start();
}

void BusService::stop() {
    if (!started_.exchange(false))
        return;
    controllerThread_->stop();
    reactorThread_->stop();
}

bool BusService::isInitialized() const { return controller_->isInitialized(); }

bus::MessageSource BusService::source() const { return controller_->source(); }

bool BusService::sendMessage(nlohmann::json payload, std::uint32_t kind) {
    return sendBusMessage(bus::Message{{kind, 0, bus::kProtocolVersion}, std::move(payload), {}});
}

bool BusService::sendBusMessage(bus::Message message) {
    if (!started_) {
        spdlog::warn("The desktop's bus client is stopped; {} not sent", bus::textMember(message.payload, "type"));
        return false;
    }
    const auto self = source();
    message.header.sourceId = self.sourceId;
    message.payload["id"] = bus::Uuid::generate().toString();
    message.payload["sourceId"] = self.sourceId;
    message.payload["sourceUuid"] = self.sourceUuid.toString();
    message.payload["sourceType"] = bus::sourceTypeName(self.sourceType);
    message.payload["sourceVersion"] = self.sourceVersion.toString();
    return reactor_->send(std::move(message));
}

void BusService::onBusMessage(bus::Message message) {
    except::reportUnhandledException("BusService::onBusMessage", [&] {
        if (auto again = voiceMemory_.observe(message)) {
            spdlog::info("The audio agent joined again: selecting the voice it had");
            sendBusMessage(std::move(*again));
        }
        // The controller only completes the handshake and takes the broker's reports; everything else on
        // the bus is the business of other services.
        const auto type = bus::textMember(message.payload, "type");
        const auto channel = message.header.channel;
        if ((channel == bus::toNumber(bus::Channel::Init) && type == "InitAck") ||
            (channel == bus::toNumber(bus::Channel::Responses) && type == "GetInitializedAgents"))
            controller_->onMessage(std::move(message));
    });
}

}  // namespace kestrane
