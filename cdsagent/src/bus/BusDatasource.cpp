#include "kestrane/cdsagent/bus/BusDatasource.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/ShutdownMessageHandler.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/cdsagent/bus/CurrentSdkVersion.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::data::datasources {

namespace bus = agents::bus;

namespace {

constexpr std::chrono::milliseconds kPollTimeout{10};
constexpr std::chrono::milliseconds kVersionRequestInterval{1000};

bool isShutdownCommand(const bus::Message& message) {
    return message.header.channel == bus::toNumber(bus::Channel::Commands) &&
           bus::textMember(message.payload, bus::names::kType) == bus::names::kShutdown;
}

std::string compactText(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

BusDatasource::BusDatasource(const AgentConfig& config, Registration registration)
    : config_(config),
      registration_(std::move(registration)),
      shutdownSenders_([this](bus::Message request) { sendStamped(std::move(request)); }) {
    reactor_ = std::make_unique<bus::Reactor>(
        bus::ReactorConfig{[this](bus::Message message) { onMessage(std::move(message)); },
                           [this](std::exception_ptr error) { onZMQError(error); }, config_.brokerPubAddress(),
                           config_.brokerSubAddress(), kPollTimeout});
    reactorWorker_ = std::make_unique<bus::WorkerThread>([this] { reactor_->run(); }, [this] { reactor_->stop(); });

    identity_.sourceUuid = bus::Uuid::generate();
    identity_.sourceType = bus::SourceType::CDSAgent;
    identity_.sourceVersion = domain::agentSemanticVersion();
    bus::MessagesControllerConfig controllerConfig;
    controllerConfig.source = identity_;
    controllerConfig.handshakeCallback = [this](std::uint32_t sourceId) { onInitialized(sourceId); };
    // The agent needs no word of each participant, but it makes the controller ask the broker for its reports
    // after the handshake, whose answers teach the Shutdown check.
    controllerConfig.agentInitializedCallback = [](const bus::MessageSource&) {};
    controllerConfig.agentListRequested = [this](const std::string& id) { shutdownSenders_.expectAnswer(id); };
    controller_ = std::make_unique<bus::MessagesControllerImpl>(*reactor_, std::move(controllerConfig));
    controllerWorker_ = std::make_unique<bus::WorkerThread>([this] { controller_->runLoop(); },
                                                            [this] { controller_->scheduleStop(); });

    versionRequester_ = std::make_unique<NimbelVersionRequester>(
        [this](const bus::SemanticVersion& version) { onNimbelVersionReceived(version); },
        [this] { requestNimbelVersion(); });

    reactorWorker_->start();
    versionRequester_->requestPeriodically(kVersionRequestInterval);
}

BusDatasource::~BusDatasource() {
    closing_.store(true);
    {
        // onInitialized may be starting the registration thread right now.
        const std::lock_guard lock(handshakeMutex_);
    }
    if (registrationThread_.joinable())
        registrationThread_.join();
    {
        const std::lock_guard lock(callbacksMutex_);
        onDestroy_ = nullptr;
        onError_ = nullptr;
    }
    // The reactor's loop stops first, so none of its callbacks is still in the requester or the controller
    // when they go; sending still works, on the sender's thread, until the reactor itself goes.
    reactorWorker_->stop();
    versionRequester_.reset();
    controllerWorker_->stop();
    controller_.reset();
    reactor_.reset();
}

void BusDatasource::setOnErrorCallback(std::function<void(const std::exception&)> callback) {
    const std::lock_guard lock(callbacksMutex_);
    onError_ = std::move(callback);
}

void BusDatasource::setOnDestroyCallback(std::function<void()> callback) {
    std::function<void()> waitingShutdown;
    {
        const std::lock_guard lock(callbacksMutex_);
        onDestroy_ = callback ? std::move(callback) : std::function<void()>([] {});
        if (shutdownReceived_)
            waitingShutdown = onDestroy_;
    }
    if (waitingShutdown) {
        spdlog::debug("Calling the shutdown callback for a shutdown received before it was set...");
        waitingShutdown();
    }
}

bool BusDatasource::sendRequest(const domain::CDSAMessage& message) {
    try {
        return reactor_->send(domain::toBusMessage(message));
    } catch (const std::exception& error) {
        spdlog::error("sendRequest -> Exception = {}", error.what());
        sendExceptionReport("BUS sending message exception", error.what());
        return false;
    }
}

bool BusDatasource::registerHandler(std::unique_ptr<bus::MessageHandlerBase> handler) {
    return controller_->registerHandler(std::move(handler));
}

void BusDatasource::configureTokenAuthorizer() {
    auto* authorizer = getTokenAuthorizer();
    if (authorizer == nullptr) {
        spdlog::error("BusDatasource::configureTokenAuthorizer() no token authorizer");
        return;
    }
    authorizer->configure(
        [this](const bus::Message& message) {
            try {
                spdlog::debug(
                    "BusDatasource::configureTokenAuthorizer() callback - get access token FROM Auth Token Provider: "
                    "message [{}]",
                    compactText(message.payload));
                reactor_->send(message);
            } catch (const std::exception& error) {
                spdlog::error("BusDatasource::configureTokenAuthorizer() callback: EXCEPTION [{}]", error.what());
                sendExceptionReport("configureTokenAuthorizer", error.what());
            }
        },
        [this](const bus::Message& message) { unauthorizedCallback(message); }, [this] { onUserLoggedIn(); });
}

void BusDatasource::registerShutdownHandler() {
    registerHandler(makeShutdownHandler());
    shutdownHandlerRegistered_.store(true);
}

// Obeys only the broker and the desktop: any process may publish on the bus.
std::unique_ptr<bus::ShutdownMessageHandler> BusDatasource::makeShutdownHandler() {
    return std::make_unique<bus::ShutdownMessageHandler>(
        [this](const bus::ShutdownReason& reason) { onShutdown(reason); }, domain::currentSourceId.load(),
        [this](const bus::Message& shutdown) { return shutdownSenders_.judge(shutdown); });
}

void BusDatasource::onShutdown(const bus::ShutdownReason& reason) {
    spdlog::info("Shutdown received, reason[{}]", reason.reason);
    addCrashBreadcrumb("Shutdown received, reason[{}]", reason.reason);
    std::function<void()> callback;
    {
        const std::lock_guard lock(callbacksMutex_);
        if (shutdownReceived_)
            return;  // a later Shutdown changes nothing
        shutdownReceived_ = true;
        callback = onDestroy_;
    }
    if (!callback) {
        spdlog::error("No callback for shut down was configured.");
        return;
    }
    spdlog::debug("Calling the shutdown callback...");
    callback();
}

void BusDatasource::onMessage(bus::Message message) {
    if (closing_.load())
        return;
    for (auto& held : shutdownSenders_.observe(message))
        onMessage(std::move(held));
    if (isShutdownCommand(message) && !shutdownHandlerRegistered_.load()) {
        handleShutdownDirectly(message);
    } else if (versionRequester_->isVersionReceived()) {
        controller_->onMessage(std::move(message));
    } else {
        versionRequester_->processMessage(message);
    }
}

// The same checks as the registered handler: a sender it obeys, a reason, addressed to this agent (by
// the id assigned so far) or to every agent.
void BusDatasource::handleShutdownDirectly(const bus::Message& message) { makeShutdownHandler()->handle(message); }

void BusDatasource::onZMQError(std::exception_ptr error) {
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const bus::OversizedEnvelope& oversized) {
        spdlog::error("onZMQError -> Exception = {}", oversized.what());
        // Every participant hears it: only a request for one of this agent's handlers is this agent's to answer.
        if (controller_->handles({oversized.header.channel, oversized.type})) {
            const bus::Message request{oversized.header, {{"type", oversized.type}, {"id", oversized.id}}, {}};
            domain::messages::handlers::answerUnreadable(request, oversized.what());
        }
    } catch (const std::exception& exception) {
        spdlog::error("onZMQError -> Exception = {}", exception.what());
        sendExceptionReport("onZMQError", exception.what());
        std::function<void(const std::exception&)> callback;
        {
            const std::lock_guard lock(callbacksMutex_);
            callback = onError_;
        }
        if (callback)
            callback(exception);
    } catch (...) {
        spdlog::error("onZMQError -> Exception = unknown");
    }
}

void BusDatasource::onNimbelVersionReceived(const bus::SemanticVersion& version) {
    const auto text = fmt::format("Nimbel version received: [{}]", version.toString());
    addCrashBreadcrumb(std::string_view(text));
    spdlog::debug("{}", text);
    setCurrentSdkVersion(version);
    controllerWorker_->start();
}

void BusDatasource::onInitialized(std::uint32_t sourceId) {
    const std::lock_guard lock(handshakeMutex_);
    if (closing_.load())
        return;
    identity_.sourceId = sourceId;
    domain::currentSourceId.store(sourceId);
    spdlog::debug("Initialized. New sourceId: {}", sourceId);
    // Not on this thread: the controller holds its handler lock while it dispatches the InitAck.
    registrationThread_ = std::thread([this] { registration_(*this); });
}

// Stamped as the controller stamps what it sends, with the id assigned so far.
void BusDatasource::sendStamped(bus::Message message) {
    message.header.sourceId = domain::currentSourceId.load();
    message.payload[bus::names::kSourceUuid] = identity_.sourceUuid.toString();
    message.payload[bus::names::kSourceType] = bus::sourceTypeName(identity_.sourceType);
    message.payload[bus::names::kSourceVersion] = identity_.sourceVersion.toString();
    try {
        reactor_->send(std::move(message));
    } catch (const std::exception& error) {
        spdlog::error("sendStamped -> Exception = {}", error.what());
    }
}

void BusDatasource::requestNimbelVersion() {
    spdlog::debug("NimbelVersionRequester::requestImpl");
    auto request = domain::makeMessage(bus::Channel::Commands, "GetNimbelVersion");
    // Addressed as the audio agent's own kind expects it: the header names the AudioAgent type value.
    request.sourceId = static_cast<std::uint32_t>(bus::SourceType::AudioAgent);
    sendRequest(request);
    // Until the agent joins, its controller takes no report of the desktops: it asks on the same beat, so that
    // a desktop that joined before it can stop it.
    shutdownSenders_.refresh();
}

void BusDatasource::unauthorizedCallback(const bus::Message& message) {
    const auto text = compactText(message.payload);
    addCrashBreadcrumb("User UNAUTHORIZED. Resending message [{}]", text);
    spdlog::warn("BusDatasource:Unauthorized callback:RESENDING message [{}]", text);
    controller_->onMessage(message);
}

void BusDatasource::onUserLoggedIn() {
    auto* authorizer = getTokenAuthorizer();
    const std::string userId = authorizer != nullptr ? authorizer->userId() : std::string();
    addCrashBreadcrumb("User [{}] has been logged in", userId);
    bus::CrashReporter::setUserId(userId);
}

}  // namespace kestrane::cdsa::data::datasources
