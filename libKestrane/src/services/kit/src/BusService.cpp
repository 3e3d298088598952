/*
 * Connects the desktop to the message bus on one side and to the front end's bridge on the other,
 * and owns the account services that use both. The reactor and the messages controller each run on
 * a worker thread. Incoming bus messages enter through onBusMessage on the reactor thread;
 * outgoing ones pass through sendBusMessage, which stamps them with the desktop's identity.
 * Nothing is sent before start(), and the destructor ends the threads before the objects they use
 * are destroyed.
 */
#include "kestrane/services/kit/BusService.hpp"

#include "RoutingGuard.hpp"
#include "kestrane/bus/AuthTokenProvider.hpp"
#include "kestrane/bus/MessagesControllerImpl.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Reactor.hpp"
#include "kestrane/bus/SourceType.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/bus/WorkerThread.hpp"
#include "kestrane/rendeval/Rendeval.hpp"
#include "kestrane/services/accounts/AccountsService.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/errors/CaptureCustomMessage.hpp"
#include "kestrane/services/featureflags/FeatureFlagsService.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

namespace bus = agents::bus;

namespace {

constexpr auto kPollTimeout = std::chrono::milliseconds(10);
// Must be a valid semantic version: the constructor dereferences the parsed result unchecked. The
// same text goes into each payload sendBusMessage stamps.
constexpr std::string_view kDesktopVersion = "0.4.96";

bool debugLogged() { return spdlog::should_log(spdlog::level::debug); }

}  // namespace

// Only builds and connects the parts; start() sets them running. The order follows their
// references: the controller needs the reactor, and the account services need the token provider
// and the REST client.
BusService::BusService(BusAddresses addresses, std::uint16_t bridgePort, AccountServices accounts,
                       QStringList frontendOrigins, QObject* parent)
    : IBusService(parent), addresses_(std::move(addresses)) {
    // Both callbacks capture this, so the reactor thread has to end before this object does.
    reactor_ = std::make_unique<bus::Reactor>(bus::ReactorConfig{
        [this](bus::Message message) { onBusMessage(std::move(message)); },
        [this](std::exception_ptr error) { onReactorError(error); }, addresses_.publish, addresses_.subscribe,
        kPollTimeout});
    bus::MessagesControllerConfig config;
    config.source.sourceUuid = bus::Uuid::generate();
    config.source.sourceType = bus::SourceType::UI;
    config.source.sourceVersion = *bus::SemanticVersion::parse(kDesktopVersion);
    config.initCompleteDelay = std::chrono::milliseconds(100);
    // What the desktop asked before it had joined went unheard.
    config.handshakeCallback = [this](std::uint32_t id) {
        spdlog::debug("The desktop joined the bus as {}", id);
        emit audioAgentReachable();
    };
    // Taken before the config is moved into the controller below. The token provider and
    // sendBusMessage must use the very UUID the controller registers with the broker.
    sourceUuid_ = config.source.sourceUuid.toString();
    // The provider's own requests go out as it built them, and only while the bus is up.
    tokenProvider_ = std::make_unique<agents::auth::AuthTokenProvider>(
        spdlog::default_logger(), sourceUuid_, [this](const bus::Message& message) {
            if (started_)
                reactor_->send(message);
        });
    controller_ = std::make_unique<bus::MessagesControllerImpl>(*reactor_, std::move(config));
    bridge_ = std::make_unique<rendeval::Rendeval>(bridgePort, std::move(frontendOrigins));
    // Both handlers are set before start() opens the bridge, so no front end message can arrive
    // without one.
    bridge_->setBusMessageHandler([this](const nlohmann::json& message) { onRendevalBusMessage(message); });
    bridge_->setAppMessageHandler([this](const nlohmann::json& bridgeData) { onRendevalAppMessage(bridgeData); });
    // Each worker gets its loop and the call that makes the loop return.
    reactorThread_ = std::make_unique<bus::WorkerThread>([this] { reactor_->run(); }, [this] { reactor_->stop(); });
    controllerThread_ = std::make_unique<bus::WorkerThread>([this] { controller_->runLoop(); },
                                                            [this] { controller_->scheduleStop(); });
    // Without an account service the REST client gets an empty host list and the feature flags an
    // empty base URL.
    std::vector<PinnedHost> accountHost;
    if (accounts.service)
        accountHost.push_back(accounts.service->host);
    rest_ = std::make_unique<RestClient>(std::move(accountHost));
    // Reads the base URL before the next line moves accounts away; the two calls cannot be
    // swapped.
    createFeatureFlagsService(accounts.service ? accounts.service->config.baseUrl : std::string());
    createAccountsService(std::move(accounts));
}

BusService::~BusService() {
    // Nothing may call back into a half-destroyed service: the threads end, then the bridge stops.
    if (started_.exchange(false)) {
        // started_ is already false here, so sendBusMessage refuses new messages while the threads
        // end. The controller goes first because it works on the reactor by reference.
        controllerThread_->stop();
        reactorThread_->stop();
        bridge_->stop();
    }
    // The services hold references to the REST client, and the feature flags also to the token
    // provider, so they are destroyed while both still exist.
    accountsService_.reset();
    featureFlagsService_.reset();
}

// A second call does nothing. started_ is set last, so anything the front end asks for while the
// parts are starting is refused rather than sent too early.
void BusService::start() {
    if (started_)
        return;
    bridge_->start();
    reactorThread_->start();
    controllerThread_->start();
    started_ = true;
}

bool BusService::isKeyBindsEnabled() const { return keyBindsEnabled_; }

bool BusService::isInitialized() const { return controller_->isInitialized(); }

bus::MessageSource BusService::source() const { return controller_->source(); }

std::uint16_t BusService::bridgePort() const { return bridge_->listeningPort(); }
QUrl BusService::bridgeAddress() const { return bridge_->address(); }
const QString& BusService::bridgeKey() const { return bridge_->connectionKey(); }

agents::auth::IAuthTokenProvider* BusService::getAuthTokenProvider() const { return tokenProvider_.get(); }

// The 0 in the header is only a placeholder that sendBusMessage replaces. Returns false when the
// service is not started or the reactor does not take the message.
bool BusService::sendMessage(nlohmann::json payload, std::uint32_t channel) {
    bus::Message message{{channel, 0, bus::kProtocolVersion}, std::move(payload), {}};
    const bool sent = sendBusMessage(message);
    // The desktop's own responses have to be examined here, because routeBusMessage drops UI
    // messages before processResponse would do it. This happens even if sending failed.
    if (channel == bus::toNumber(bus::Channel::Responses))
        learnCredentials(message);
    return sent;
}

// Changes the caller's message: afterwards it holds the id and the source fields that went out.
bool BusService::sendBusMessage(bus::Message& message) {
    if (!started_) {
        spdlog::error("Bus Service has stopped, message can't be sent");
        return false;
    }
    // The payload must be an object or null. Null turns into an object with the first member
    // written, while nlohmann::json throws for an array, text or number.
    auto& payload = message.payload;
    // A reply keeps the id its request came with.
    if (!payload.is_object() || !payload.contains("id"))
        payload["id"] = bus::Uuid::generate().toString();
    // The header carries the id the broker assigned and sourceUuid the UUID registered with it: the
    // agents check both before they obey the desktop.
    message.header.sourceId = source().sourceId;
    // Here "sourceId" is the UUID as text, unlike the number of the same name in the header. These
    // members overwrite whatever the payload brought along.
    payload["sourceId"] = sourceUuid_;
    payload["sourceUuid"] = sourceUuid_;
    payload["sourceType"] = bus::sourceTypeName(bus::SourceType::UI);
    payload["sourceVersion"] = kDesktopVersion;
    if (debugLogged())
        spdlog::debug("🦀 ! Reactor sent: {} - {}", bus::memberOrNull(payload, "type").dump(), indentedJson(payload));
    return reactor_->send(message);
}

// The user id is updated only when the token provider reports that it used the message; other
// responses leave the session as it is.
void BusService::learnCredentials(const bus::Message& message) {
    if (tokenProvider_->handleAuthMessage(message))
        AppSession::instance().setUserId(tokenProvider_->userId());
}

// The type given by the service replaces any "type" in the payload. The result of sending is
// dropped, so a service is not told when its message was refused.
void BusService::onServiceNotifyBus(std::string messageType, nlohmann::json payload, std::uint32_t channel) {
    payload["type"] = std::move(messageType);
    sendMessage(std::move(payload), channel);
}

void BusService::onSendToRendeval(rendeval::Message msg) {
    // Sign-in and token answers carry the token: only their redacted form is logged.
    switch (msg.kind) {
    case rendeval::MessageKind::BusMessage:
        if (debugLogged())
            spdlog::debug("Sent to Rendeval (Bus): {}", indentedJson(msg.payload));
        break;
    case rendeval::MessageKind::AppMessage:
        if (debugLogged())
            spdlog::debug("Sent to Rendeval (App): {}", indentedJson(msg.payload));
        break;
    // An unknown kind is logged as an error and reported, but still handed to the bridge below
    // like the others.
    default: {
        const auto text = indentedJson(msg.payload);
        spdlog::error("Sent to Rendeval (Unknown): {}", text);
        except::captureCustomMessage(fmt::format("onSendToRendeval (Unknown message type): {}", text));
    }
    }
    bridge_->sendMessage(msg.kind, msg.payload);
}

}  // namespace kestrane
