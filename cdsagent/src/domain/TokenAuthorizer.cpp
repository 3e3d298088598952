/*
 * Decides which bus messages may change the agent's credentials and passes the accepted ones to an
 * AuthTokenProvider. configure() builds that provider and asks for the first token; before it has
 * run there is no provider, and the queries give empty text or false. Whatever the provider sends
 * passes through a wrapper that notes the ids of token requests, and a "getAccessToken" answer is
 * accepted only when it carries a noted id. mutex_ guards the provider pointer and the list of
 * ids, and is released before any call into the provider, since a send made during such a call
 * locks it again.
 */
#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"

#include "kestrane/bus/AuthTokenProvider.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

namespace kestrane::cdsa::domain::auth {

namespace bus = agents::bus;

namespace {

// The desktop program, whose accounts service hands out the tokens, and the stand-in tools that play it.
constexpr std::string_view kDesktop = "UI";
constexpr std::string_view kAccountSide = "AccountsAgent";
constexpr std::string_view kTokenRequest = "getAccessToken";
// Token requests go out on start and after a refusal; older unanswered ones are given up.
constexpr std::size_t kMaxPendingTokenRequests = 16;
constexpr std::string_view kSignInAgain =
    "The content service refused the access token and no renewed one came: the user must sign in again";

// A missing key and a value that is not a string both read as empty text: with {"type": 5} the
// type is "", so a malformed payload fails the comparisons below instead of throwing.
std::string payloadText(const bus::Message& message, const char* key) {
    const auto found = message.payload.find(key);
    return found != message.payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Every participant hears every answer on the bus: credentials and logouts are taken only from the source
// types that hand them out.
bool isFromAccountSide(const bus::Message& message, std::string_view operation) {
    const auto sourceType = payloadText(message, "sourceType");
    if (sourceType == kDesktop || sourceType == kAccountSide)
        return true;
    // Just the type and the source are logged; the rest of the payload may carry a token.
    spdlog::warn("TokenAuthorizer::{}() \"{}\" from \"{}\" refused: only the account side sends it", operation,
                 payloadText(message, "type"), sourceType);
    return false;
}

// Only the boolean true counts: a "refreshSuccess" of 1 or "true" is no renewal.
bool announcesRenewal(const bus::Message& message) {
    const auto object = message.payload.find("object");
    if (object == message.payload.end() || !object->is_object())
        return false;
    const auto renewed = object->find("refreshSuccess");
    return renewed != object->end() && renewed->is_boolean() && renewed->get<bool>();
}

}  // namespace

void TokenAuthorizer::configure(SendCallback send, ReplayCallback replay, std::function<void()> authorized) {
    // The id is noted before the message leaves, so an answer that arrives at once on another
    // thread already finds it. The lambda holds a plain this pointer, so the authorizer must
    // outlive the provider and every callback that keeps a copy of the lambda.
    auto recordingSend = [this, send = std::move(send)](const bus::Message& message) {
        rememberTokenRequest(message);
        send(message);
    };
    auto provider = std::make_shared<agents::auth::AuthTokenProvider>(
        spdlog::default_logger(), std::to_string(currentSourceId.load()), recordingSend);
    // Requests the service refused are kept as their payloads; they come back as commands.
    provider->setReplayCallback([replay](const nlohmann::json& payload) {
        replay(bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, payload, {}});
    });
    // Moved only now: the lambda registered above has already taken its own copy, and in the
    // reverse order it would copy a moved-from callback.
    provider->setReplayCallback2(std::move(replay));
    provider->setRefusalCallback([recordingSend](const nlohmann::json& payload) {
        // The payload is parsed back into a request so that the error can be built as the reply to
        // it. A payload that does not parse is logged here, and its exception does not reach the
        // provider.
        try {
            const auto request = fromBusMessage(
                bus::Message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, payload, {}});
            recordingSend(toBusMessage(makeErrorReply(request, kUnauthorizedCode, std::string(kSignInAgain))));
        } catch (const std::exception& error) {
            spdlog::error("TokenAuthorizer: a refused request could not be answered: {}", error.what());
        }
    });
    provider->setOnAuthorized(std::move(authorized));
    {
        // Published once all callbacks are set, so no other thread gets a half-wired provider. The
        // block ends before the token request below, whose send goes through
        // rememberTokenRequest() and takes the same mutex.
        const std::lock_guard lock(mutex_);
        provider_ = provider;
    }
    spdlog::trace("TokenAuthorizer::configure() DONE");
    provider->requestAccessToken();
}

std::shared_ptr<agents::auth::IAuthTokenProvider> TokenAuthorizer::provider() const {
    const std::lock_guard lock(mutex_);
    // The caller gets its own shared reference, which keeps the provider alive even if configure()
    // replaces it meanwhile.
    return provider_;
}

std::string TokenAuthorizer::userId() const {
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::token() invalid instance");
        return {};
    }
    return current->userId();
}

std::string TokenAuthorizer::token() const {
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::token() invalid instance");
        return {};
    }
    return current->authorization();
}

// Sees all that the provider sends, but keeps the id of token requests only. A request without an
// id is noted as empty text, which answersPendingRequest() does not accept.
void TokenAuthorizer::rememberTokenRequest(const bus::Message& message) {
    if (payloadText(message, "type") != kTokenRequest)
        return;
    const std::lock_guard lock(mutex_);
    pendingTokenRequests_.push_back(payloadText(message, "id"));
    // With 16 ids waiting, a 17th pushes out the oldest, and a late answer to that one is then
    // refused.
    if (pendingTokenRequests_.size() > kMaxPendingTokenRequests)
        pendingTokenRequests_.pop_front();
}

bool TokenAuthorizer::answersPendingRequest(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find(pendingTokenRequests_.begin(), pendingTokenRequests_.end(), id);
    if (id.empty() || found == pendingTokenRequests_.end())
        return false;
    // An id is good for one answer: a second copy of the same answer finds nothing and is refused.
    pendingTokenRequests_.erase(found);
    return true;
}

bool TokenAuthorizer::isAuthorization(const bus::Message& message) {
    const auto current = provider();
    if (!current || !isFromAccountSide(message, "isAuthorization"))
        return false;
    // The check uses up the id before the provider sees the message, so an answer the provider
    // rejects cannot be presented again. Other types, such as a login, skip the check and rest on
    // the source type alone.
    if (payloadText(message, "type") == kTokenRequest && !answersPendingRequest(payloadText(message, "id"))) {
        spdlog::warn("TokenAuthorizer::isAuthorization() \"getAccessToken\" refused: it answers no request of ours");
        // A renewal is announced to everyone: the renewed token is taken from the answer to a request of ours.
        if (announcesRenewal(message))
            current->requestAccessToken();
        return false;
    }
    const bool accepted = current->handleAuthMessage(message);
    spdlog::info(accepted ? "TokenAuthorizer::isAuthorization() AUTH message detected!"
                          : "TokenAuthorizer::isAuthorization() NOT AUTH message!");
    return accepted;
}

// The message's own type is not checked here, so the caller must pass logout messages only;
// DoLogoutMessageHandler does so through its key.
bool TokenAuthorizer::isLogout(const bus::Message& message) {
    const auto current = provider();
    if (!current || !isFromAccountSide(message, "isLogout"))
        return false;
    // The provider forgets the credentials for a logout it is commanded.
    bus::Message logout{{bus::toNumber(bus::Channel::Commands), message.header.sourceId, message.header.version},
                        {{"type", "doLogout"}},
                        {}};
    return current->handleAuthMessage(logout);
}

bool TokenAuthorizer::onUnauthorized(const CDSAMessage& request) {
    const auto current = provider();
    if (!current) {
        spdlog::error("TokenAuthorizer::onUnauthorized() invalid instance");
        return false;
    }
    const auto message = toBusMessage(request);
    // The payload carries the request's parameters; only its type goes to the log.
    spdlog::debug("TokenAuthorizer::onUnauthorized() message: {}", request.envelope.type);
    // The payload is all the provider receives. A request replayed from it gets the new header
    // built in configure(), not the one it first came with.
    return current->onUnauthorized(message.payload);
}

}  // namespace kestrane::cdsa::domain::auth
