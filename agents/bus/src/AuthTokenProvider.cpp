/*
 * Keeps the user id and authorization text taken from login answers, and parks work while that
 * authorization is missing or refused. Incoming bus messages either bring credentials, clear them,
 * or are queued; a refused request is queued too and leads to an event asking for renewal. New
 * credentials replay both queues, whereas a logout or a missed deadline hands the queued requests
 * to the refusal callback. A watch thread keeps that deadline, and a second thread sends reports
 * that must be delayed. One mutex guards the shared state, and callbacks and sends run with it
 * released.
 */
#include "kestrane/bus/AuthTokenProvider.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <algorithm>
#include <condition_variable>
#include <utility>

namespace kestrane::agents::auth {

namespace {
constexpr std::string_view kDoLogin = "doLogin";
constexpr std::string_view kDoLogout = "doLogout";
constexpr std::string_view kGetAccessToken = "getAccessToken";
constexpr std::string_view kUnauthorizedEvent = "unauthorizedEvent";
constexpr std::string_view kUserId = "userId";
constexpr std::string_view kAuthorization = "authorization";
constexpr std::string_view kProviderSourceType = "auth_token_provider";
constexpr std::string_view kProviderVersion = "0.0.26";

bool isEmptyPayload(const nlohmann::json& payload) {
    return payload.is_null() || ((payload.is_object() || payload.is_array()) && payload.empty());
}

// The credentials an answer carries, when it carries both as texts.
std::optional<std::pair<std::string, std::string>> credentialsOf(const nlohmann::json& payload) {
    const auto object = payload.find(bus::names::kObject);
    if (object == payload.end() || !object->is_object())
        return std::nullopt;
    const auto userId = object->find(kUserId);
    const auto authorization = object->find(kAuthorization);
    if (userId == object->end() || authorization == object->end() || !userId->is_string() ||
        !authorization->is_string()) {
        return std::nullopt;
    }
    return std::pair{userId->get<std::string>(), authorization->get<std::string>()};
}

bool holdsControlCharacter(std::string_view text) {
    // The unsigned parameter matters: where char is signed, UTF-8 bytes such as 0xC3 would be
    // negative and count as below 0x20. Tab, line feed and DEL (0x7f) are caught.
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}
}  // namespace

AuthTokenProvider::AuthTokenProvider(std::shared_ptr<spdlog::logger> logger, std::string sourceId,
                                     std::function<void(const bus::Message&)> send)
    : logger_(std::move(logger)), sourceId_(std::move(sourceId)), send_(std::move(send)) {}

// True means the message was consumed here, by acting on it or by queueing it; false leaves it to
// the caller.
bool AuthTokenProvider::handleAuthMessage(const bus::Message& message) {
    const nlohmann::json& payload = message.payload;
    if (isEmptyPayload(payload) || !payload.is_object())
        return false;
    const std::string type = bus::textMember(payload, bus::names::kType);

    if (message.header.channel == bus::toNumber(bus::Channel::Responses) &&
        (type == kDoLogin || type == kGetAccessToken || type == kDoLogout)) {
        // Checked before anything is stored, so a refused answer leaves the previous credentials,
        // the unauthorised mark and the queues as they were.
        if (const auto credentials = credentialsOf(payload);
            credentials && (holdsControlCharacter(credentials->first) || holdsControlCharacter(credentials->second))) {
            logger_->warn("AuthTokenProvider: \"{}\" refused: its \"{}\" or \"{}\" holds control characters", type,
                          kUserId, kAuthorization);
            return false;
        }
        if (storeCredentials(payload, type))
            return true;
        // A login or token answer without credentials still lifts the unauthorised mark, so the
        // next refusal can be reported. The renewal deadline stays set, and requests already
        // queued are refused when it passes unless credentials arrive first.
        if (type == kDoLogout)
            return false;
        std::lock_guard lock(mutex_);
        unauthorized_ = false;
        return true;
    }
    if (message.header.channel == bus::toNumber(bus::Channel::Commands)) {
        if (type == kDoLogout) {
            forgetCredentials();
            return true;
        }
        std::lock_guard lock(mutex_);
        // Other commands wait while no usable token is held. getAccessToken must pass, because its
        // answer is what releases the queue; held back, it would wait for itself.
        if (type != kGetAccessToken && (unauthorized_ || authorization_ == kInvalidAuthorization)) {
            pendingMessages_.push_back(message);
            return true;
        }
    }
    return false;
}

bool AuthTokenProvider::storeCredentials(const nlohmann::json& payload, std::string_view type) {
    auto credentials = credentialsOf(payload);
    if (!credentials) {
        logger_->debug("AuthTokenProvider: \"{}\" carries no \"{}\" and \"{}\"; credentials unchanged", type, kUserId,
                       kAuthorization);
        return false;
    }

    // Callbacks and queues are moved to locals under the lock and used after it is released: a
    // replayed request that is refused again comes back through onUnauthorized, which locks the
    // same mutex.
    std::function<void()> onAuthorized;
    std::function<void(const nlohmann::json&)> replayRequest;
    std::function<void(const bus::Message&)> replayMessage;
    std::deque<nlohmann::json> requests;
    std::deque<bus::Message> messages;
    {
        std::lock_guard lock(mutex_);
        userId_ = std::move(credentials->first);
        authorization_ = std::move(credentials->second);
        unauthorized_ = false;
        renewalDeadline_.reset();
        // Wakes the watch, which sees that its deadline is gone and goes back to waiting for a new
        // one.
        renewalChanged_.notify_all();
        onAuthorized = onAuthorized_;
        replayRequest = replayRequest_;
        replayMessage = replayMessage_;
        // A queue without its callback stays for a later replay.
        if (replayRequest)
            requests.swap(pendingRequests_);
        if (replayMessage)
            messages.swap(pendingMessages_);
    }
    logger_->debug("AuthTokenProvider: credentials stored from \"{}\"", type);
    // Runs before the replays, so whatever it prepares is in place when the first queued request
    // goes out again.
    if (onAuthorized)
        onAuthorized();
    for (const nlohmann::json& request : requests)
        replayRequest(request);
    for (const bus::Message& pending : messages)
        replayMessage(pending);
    return true;
}

// The kept requests are refused: no renewal comes for a user who signed out.
void AuthTokenProvider::forgetCredentials() {
    std::deque<nlohmann::json> requests;
    {
        std::lock_guard lock(mutex_);
        userId_.clear();
        // From here on handleAuthMessage queues commands other than doLogout and getAccessToken
        // until credentials are stored again.
        authorization_ = kInvalidAuthorization;
        unauthorized_ = false;
        renewalDeadline_.reset();
        renewalChanged_.notify_all();
        requests.swap(pendingRequests_);
        // Queued bus messages are dropped without an answer; only the queued requests go through
        // the refusal callback.
        pendingMessages_.clear();
    }
    refuse(std::move(requests));
}

// Must be called without mutex_ held, since it locks it to copy the callback. With no callback
// set, the requests end here after the log line.
void AuthTokenProvider::refuse(std::deque<nlohmann::json> requests) {
    if (requests.empty())
        return;
    std::function<void(const nlohmann::json&)> refuseRequest;
    {
        std::lock_guard lock(mutex_);
        refuseRequest = refuseRequest_;
    }
    logger_->warn("AuthTokenProvider: no renewed token for {} refused request(s): they are answered with the refusal",
                  requests.size());
    if (!refuseRequest)
        return;
    for (const nlohmann::json& request : requests)
        refuseRequest(request);
}

void AuthTokenProvider::setRefusalCallback(std::function<void(const nlohmann::json&)> callback) {
    std::lock_guard lock(mutex_);
    refuseRequest_ = std::move(callback);
}

// The caller holds mutex_. The watch thread is started by the first refusal and then kept for
// later ones; it blocks on the mutex until the caller lets go.
void AuthTokenProvider::awaitRenewalUntil(std::chrono::steady_clock::time_point deadline) {
    renewalDeadline_ = deadline;
    renewalChanged_.notify_all();
    if (!renewalWatch_.joinable())
        renewalWatch_ = std::jthread([this](std::stop_token stop) { watchRenewals(stop); });
}

void AuthTokenProvider::watchRenewals(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!renewalDeadline_) {
            renewalChanged_.wait(lock, stop, [this] { return renewalDeadline_.has_value(); });
            continue;
        }
        const auto deadline = *renewalDeadline_;
        // True means the deadline was moved or cleared, so the loop starts over with the current
        // value. False without a stop means that exactly this deadline ran out.
        if (renewalChanged_.wait_until(lock, stop, deadline, [&] { return renewalDeadline_ != deadline; }) ||
            stop.stop_requested())
            continue;
        // No credentials came: the next refused token is reported anew.
        renewalDeadline_.reset();
        unauthorized_ = false;
        std::deque<nlohmann::json> requests;
        requests.swap(pendingRequests_);
        // Released because refuse() locks the mutex itself and its callback may call back into
        // this object; the loop condition and the waits need it held again.
        lock.unlock();
        refuse(std::move(requests));
        lock.lock();
    }
}

std::string AuthTokenProvider::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

std::string AuthTokenProvider::authorization() const {
    std::lock_guard lock(mutex_);
    return authorization_;
}

void AuthTokenProvider::setOnAuthorized(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onAuthorized_ = std::move(callback);
}

// Setting the callback replays nothing by itself: requests already queued go out when credentials
// are next stored.
void AuthTokenProvider::setReplayCallback(std::function<void(const nlohmann::json&)> callback) {
    std::lock_guard lock(mutex_);
    replayRequest_ = std::move(callback);
}

void AuthTokenProvider::setReplayCallback2(std::function<void(const bus::Message&)> callback) {
    std::lock_guard lock(mutex_);
    replayMessage_ = std::move(callback);
}

void AuthTokenProvider::requestAccessToken() {
    if (send_)
        send_(makeMessage(bus::Channel::Commands, kGetAccessToken));
}

// One report for each token refused: the requests sent with that token come back refused one after another,
// and the desktop takes a second report before its renewal ends for a token refused again and signs the user
// out. What is refused while the report waits for its answer is queued for the replay.
bool AuthTokenProvider::onUnauthorized(const nlohmann::json& request) {
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        if (!unauthorized_) {
            if (!countRefusal()) {
                logger_->warn("AuthTokenProvider: {} tokens refused within {} s; \"{}\" fails without a renewal",
                              kMaxTokenRefusals, kRefusalWindow.count(), bus::textMember(request, bus::names::kType));
                return false;
            }
            unauthorized_ = report = true;
            // Comes after countRefusal(), whose new count sets the delay. Adding that delay gives
            // the renewal the full kRenewalWait from the moment the report is due.
            awaitRenewalUntil(std::chrono::steady_clock::now() + reportDelay() + kRenewalWait);
        }
        pendingRequests_.push_back(request);
    }
    if (report)
        reportRefusal();
    return true;
}

// For a refusal with no request to replay: same mark, count and deadline, but nothing is queued.
void AuthTokenProvider::onUnauthorized() {
    {
        std::lock_guard lock(mutex_);
        if (unauthorized_ || !countRefusal())
            return;
        unauthorized_ = true;
        awaitRenewalUntil(std::chrono::steady_clock::now() + reportDelay() + kRenewalWait);
    }
    reportRefusal();
}

std::chrono::milliseconds AuthTokenProvider::reportDelay() const {
    // The first refusal is reported at once, the second after kFirstRenewalDelay, the third after
    // twice that, the fourth after four times. The test also keeps the shift count from going
    // negative. Reads refusals_, so mutex_ must be held.
    return refusals_ > 1 ? kFirstRenewalDelay * (1 << (refusals_ - 2)) : std::chrono::milliseconds{0};
}

bool AuthTokenProvider::countRefusal() {
    const auto now = std::chrono::steady_clock::now();
    // The window is fixed from its first refusal and does not slide; the first refusal after it
    // has passed starts a new count at 1.
    if (refusals_ == 0 || now - firstRefusal_ > kRefusalWindow) {
        refusals_ = 0;
        firstRefusal_ = now;
    }
    // The refusal that brings the count to kMaxTokenRefusals is already turned down, as are later
    // ones in the same window.
    return ++refusals_ < kMaxTokenRefusals;
}

void AuthTokenProvider::reportRefusal() {
    if (!send_)
        return;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        delay = reportDelay();
    }
    if (delay.count() == 0) {
        send_(makeMessage(bus::Channel::Events, kUnauthorizedEvent));
        return;
    }
    logger_->info("AuthTokenProvider: token refused again; renewal asked for in {} ms", delay.count());
    // One report waits at a time (the unauthorised mark holds the others back), so the previous thread is done
    // or is this one, whose report has gone.
    if (delayedReport_.get_id() == std::this_thread::get_id())
        delayedReport_.detach();
    delayedReport_ = std::jthread([this, delay](std::stop_token stop) {
        std::mutex waitMutex;
        std::condition_variable_any wake;
        std::unique_lock lock(waitMutex);
        // The predicate never holds, so the wait ends by timeout or stop and returns false either
        // way; the stop check keeps a cancelled report from being sent.
        if (!wake.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested())
            send_(makeMessage(bus::Channel::Events, kUnauthorizedEvent));
    });
}

// Takes no lock and gives each message a fresh id, so two reports of the same type remain
// distinguishable.
bus::Message AuthTokenProvider::makeMessage(bus::Channel channel, std::string_view type) const {
    bus::Message message;
    message.header.channel = bus::toNumber(channel);
    message.payload = {
        {bus::names::kType, type},
        {bus::names::kId, bus::Uuid::generate().toString()},
        {bus::names::kSourceId, sourceId_},
        {bus::names::kSourceType, kProviderSourceType},
        {bus::names::kSourceVersion, kProviderVersion},
    };
    return message;
}

}  // namespace kestrane::agents::auth
