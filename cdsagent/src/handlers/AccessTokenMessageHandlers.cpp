/*
 * Takes the token, login and logout answers from the Responses channel and lets the token
 * authorizer accept or refuse them. Cached content is touched only after an acceptance, and no
 * handler here returns a reply. Two values outlive the single message: lastUser reveals a change
 * of user, and firstLoginPending_ limits the cache cleaning to the first accepted login of the
 * process.
 */
#include "kestrane/cdsagent/handlers/AccessTokenMessageHandlers.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <utility>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

std::atomic<bool> DoLoginMessageHandler::firstLoginPending_{true};

namespace {
// The message for the log, with the token replaced.
std::string maskedText(bus::Message message) {
    // The message was taken by value, so the mask changes this copy and not the one being handled.
    auto object = message.payload.find("object");
    if (object != message.payload.end() && object->is_object() && object->contains("authorization"))
        (*object)["authorization"] = "***";
    // With the replace handler, invalid UTF-8 is substituted; the default one would make dump()
    // throw while a log line is being written.
    return message.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The user whose credentials came last, kept across a logout: the content cached for them is theirs.
std::mutex lastUserMutex;
std::string lastUser;

// The resources cache holds the user's favourites and custom content, the assets cache their files.
void wipeUserContent(std::string_view tag, std::string_view reason) {
    spdlog::warn("{} {}: the cached content is wiped", tag, reason);
    // The two repositories are looked up separately, so a missing one does not keep the other from
    // being wiped.
    if (auto* resources = getResourceRepository())
        resources->reset();
    if (auto* assets = getAssetRepository())
        assets->reset();
}
}  // namespace

bus::MessageKey GetAccessTokenMessageHandler::key() const {
    return {bus::toNumber(bus::Channel::Responses), "getAccessToken"};
}

// Returns whether the authorizer accepted the message, which holds even when no user id is known
// afterwards.
bool GetAccessTokenMessageHandler::passToAuthorizer(const CDSAMessage& request, std::string_view tag) const {
    const auto message = toBusMessage(request);
    auto* authorizer = getTokenAuthorizer();
    if (authorizer == nullptr)
        return false;
    if (!authorizer->isAuthorization(message)) {
        spdlog::warn("{} NOT a token authorization [{}]", tag, maskedText(message));
        return false;
    }
    spdlog::info("{} access token received!", tag);
    // Read only after the acceptance, since the message may have brought a different user.
    const auto user = authorizer->userId();
    // lastUser stays as it is, so the next known user is still compared with the last known one.
    if (user.empty())
        return true;
    std::string previousUser;
    {
        const std::lock_guard lock(lastUserMutex);
        // Reading and replacing in one locked step gives concurrent messages a definite order. For
        // users A, A, B only the third message wipes; the first finds no previous user.
        previousUser = std::exchange(lastUser, user);
    }
    if (!previousUser.empty() && user != previousUser)
        wipeUserContent(tag, "another user logged in");
    return true;
}

std::optional<CDSAMessage> GetAccessTokenMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext&) {
    passToAuthorizer(request, "GetAccessTokenMessageHandler [handleMessageImpl]");
    return std::nullopt;
}

bus::MessageKey DoLoginMessageHandler::key() const { return {bus::toNumber(bus::Channel::Responses), "doLogin"}; }

std::optional<CDSAMessage> DoLoginMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext&) {
    constexpr std::string_view kTag = "DoLoginMessageHandler [handleMessageImpl]";
    // The order matters: the flag is cleared only after an acceptance, so a refused login does not
    // use it up. exchange() returns the old value, so of two logins at once just one cleans the
    // cache.
    if (!passToAuthorizer(request, kTag) || !firstLoginPending_.exchange(false))
        return std::nullopt;
    spdlog::warn("{} cleaning up the cache after first logging...", kTag);
    if (auto* repository = getResourceRepository())
        repository->cleanCache();
    return std::nullopt;
}

bus::MessageKey DoLogoutMessageHandler::key() const { return {bus::toNumber(bus::Channel::Responses), "doLogout"}; }

std::optional<CDSAMessage> DoLogoutMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext&) {
    constexpr std::string_view kTag = "DoLogoutMessageHandler [handleMessageImpl]";
    auto* authorizer = getTokenAuthorizer();
    if (authorizer == nullptr || !authorizer->isLogout(toBusMessage(request))) {
        spdlog::warn("{} logout NOT taken", kTag);
        return std::nullopt;
    }
    spdlog::info("{} the user logged out: the token is dropped, the cached content kept", kTag);
    return std::nullopt;
}

}  // namespace kestrane::cdsa::domain::messages::handlers
