/*
 * Collects analytics events from callers and sends them in batches from a periodic worker. An
 * added event is serialized into the queue under queueMutex_; each tick copies the queue, posts
 * the copy batch by batch without holding that lock, then removes from the front as many events as
 * sendAll reports done. Sound hits are also counted in groups under groupsMutex_, and every few
 * ticks the groups join the queue as summary events. The destructor stops the worker before it
 * makes one last flush on its own thread.
 */
#include "kestrane/services/analytics/Metrics.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/IAuthTokenProvider.hpp"
#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>

namespace kestrane {

namespace {

// Statuses 400 and 413 refuse the batch itself, so posting the same bytes again would not help.
// Everything else passes, 0 for no connection and even 200 included, so callers test for success
// first.
bool isRetriableStatus(std::int32_t status) { return status != 400 && status != 413; }

std::string errorText(const WebReply& reply) {
    const auto error = reply.body.find("error");
    // On a body that is not an object find() returns end(), so this is also the way out for null
    // or array replies.
    if (error == reply.body.end())
        return {};
    return kestrane::json::logExcerpt(error->is_string() ? error->get<std::string>()
                                                         : error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

Metrics::Metrics(IWebRequests& requests, agents::auth::IAuthTokenProvider& tokens, AnalyticsEndpoint endpoint,
                 BatchIdentity identity, MetricsConfig config)
    : requests_(requests), tokens_(tokens), endpoint_(std::move(endpoint)), config_(config),
      context_(config.maxBatchBytes, std::move(identity)), queue_(context_) {
    // batchEnd compares the count after adding an event, so it sees 1 at the least; a limit of 0
    // would never match and would leave batches without a count limit.
    config_.maxBatchEvents = std::max<std::uint64_t>(config_.maxBatchEvents, 1);
    // Queued before the worker starts, so it needs no lock and is the first event in the queue.
    // The worker comes last because its ticks use the members set up above.
    queue_.addSessionEvent("session_start");
    worker_.start(config_.sendIntervalMs, &Metrics::tickCallback, this);
}

Metrics::~Metrics() {
    {
        // The flag is set under the mutex that waitBeforeRetry holds while it tests it; otherwise
        // the notification could fall between that test and the sleep and be missed. Setting it
        // before stop() matters, since stop() joins a tick that may be waiting out a retry delay.
        std::lock_guard lock(closingMutex_);
        closing_ = true;
    }
    closingSignal_.notify_all();
    worker_.stop();
    // With the worker joined no tick competes any more. The remaining groups go in ahead of
    // session_end, which stays the last event.
    flushGroupedSoundHits();
    {
        std::lock_guard lock(queueMutex_);
        queue_.addSessionEvent("session_end");
    }
    // An exception leaving a destructor would terminate the process, so a failed last send is
    // reported here instead.
    try {
        flushQueue(false);
    } catch (const std::exception&) {
        std::size_t discarded = 0;
        {
            std::lock_guard lock(queueMutex_);
            discarded = queue_.events().size();
        }
        constexpr const char* kFailed = "[Metrics] Failed sending pending events to mParticle while closing";
        spdlog::error(kFailed);
        agents::bus::CrashReporter::captureException(
            kFailed, fmt::format("{} events were discarded in Metrics destructor", discarded));
    }
}

void Metrics::setAppVersion(const std::string& version) { context_.setAppVersion(version); }

bool Metrics::hasAppVersion() const { return !context_.appVersion().empty(); }

// Asks the backend for the user's address and stores it in the context. Any failed reply leaves
// the stored address as it was, so sendBatch asks again at its next batch while it is still empty;
// a 401 is also passed on to the token provider.
void Metrics::setUserIp() {
    if (endpoint_.backendBaseUrl.empty()) {
        return;
    }
    WebRequest request;
    request.url = fmt::format("{}/ip", endpoint_.backendBaseUrl);
    request.authorization = tokens_.authorization();
    const WebReply reply = requests_.get(request);
    if (reply.isSuccess) {
        const auto ip = reply.body.find("ip");
        if (ip != reply.body.end() && ip->is_string()) {
            context_.setUserIp(ip->get<std::string>());
        } else {
            spdlog::error("Could not get user IP: '{}'", errorText(reply));
        }
    } else if (reply.statusCode == 401) {
        spdlog::debug("setUserIp: 401 error");
        tokens_.onUnauthorized();
    } else {
        spdlog::error("Could not get user IP: '{}'", errorText(reply));
    }
}

void Metrics::addEvent(const std::string& name, const nlohmann::json& properties) {
    std::lock_guard lock(queueMutex_);
    queue_.addCustomEvent(name, properties);
}

std::string Metrics::trackEvent(const std::string& name, const nlohmann::json& properties) {
    addEvent(name, properties);
    return {};
}

void Metrics::addSoundHit(const SoundHit& hit) {
    {
        std::lock_guard lock(groupsMutex_);
        // The first hit of a group supplies its names and later ones add only their apps and one
        // to the count. "Bell" with chat, then "Bell again" with game under the same two ids,
        // gives one group named "Bell" with both apps and count 2. The count starts at 0 because
        // the increment below also runs for the first hit.
        auto [group, inserted] = soundHitGroups_.try_emplace(hit.groupKey(), SoundHitGroup{hit, 0});
        if (!inserted) {
            group->second.hit.external_apps.insert(hit.external_apps.begin(), hit.external_apps.end());
        }
        ++group->second.count;
    }
    // Taken after groupsMutex_ has been released: the two locks are not nested here, so they need
    // no common order.
    std::lock_guard lock(queueMutex_);
    queue_.addSoundHitEvent(hit, 0);
}

void Metrics::tickCallback(void* self) {
    except::reportUnhandledException("Metrics::onTick", [self] { static_cast<Metrics*>(self)->onTick(); });
}

void Metrics::onTick() {
    // With groupedFlushTicks at 3 the counter goes 0, 1, 2, and the third tick flushes the groups
    // and starts over. The groups go in before flushQueue so that they leave in the same tick.
    if (tickCounter_ == config_.groupedFlushTicks - 1) {
        tickCounter_ = 0;
        flushGroupedSoundHits();
    } else {
        ++tickCounter_;
    }
    flushQueue(true);
}

void Metrics::flushGroupedSoundHits() {
    decltype(soundHitGroups_) groups;
    {
        std::lock_guard lock(groupsMutex_);
        // The swap keeps the lock short; hits that arrive from now on open new groups for the next
        // flush.
        groups.swap(soundHitGroups_);
    }
    if (groups.empty()) {
        return;
    }
    std::lock_guard lock(queueMutex_);
    for (const auto& [key, group] : groups) {
        queue_.addSoundHitEvent(group.hit, group.count);
    }
}

void Metrics::flushQueue(bool allowRetries) {
    std::deque<std::string> copy;
    {
        std::lock_guard lock(queueMutex_);
        // Sending from a copy keeps callers of addEvent from waiting on the network. If sendAll
        // throws, nothing is removed and the events stay queued.
        copy = queue_.events();
    }
    if (copy.empty()) {
        return;
    }
    const std::size_t done = sendAll(copy, allowRetries);
    if (done > 0) {
        spdlog::debug("{} metric events successfully sent", done);
        std::lock_guard lock(queueMutex_);
        queue_.removeFirst(done);
    }
}

// Returns how many events from the front are finished with, whether accepted or rejected. Of 250
// events in batches of 100, replies 200 then 503 give 100, and the other 150 wait for the next
// flush.
std::size_t Metrics::sendAll(const std::deque<std::string>& events, bool allowRetries) {
    if (endpoint_.eventsUrl.empty()) {
        // Nowhere to send: the events leave the queue unsent.
        return events.size();
    }
    // Has to precede buildBatch, which writes the context's user id into each batch of this pass.
    context_.setUserId(AppSession::instance().userId());
    std::size_t start = 0;
    while (start < events.size()) {
        const std::size_t end = batchEnd(events, start);
        const std::string batch = context_.buildBatch(events.begin() + static_cast<std::ptrdiff_t>(start),
                                                      events.begin() + static_cast<std::ptrdiff_t>(end));
        const std::int32_t status = sendBatch(batch, allowRetries);
        if (status >= 200 && status <= 299) {
            start = end;
        } else if (!isRetriableStatus(status)) {
            // A rejected batch counts as finished, since it would otherwise stay at the front and
            // be refused at every flush. The pass still ends here, and later batches wait.
            return end;
        } else {
            return start;
        }
    }
    return start;
}

// Returns the index after the batch's last event. The start must lie inside the deque, and the
// batch holds at least that one event, which keeps sendAll moving forward.
std::size_t Metrics::batchEnd(const std::deque<std::string>& events, std::size_t start) const {
    std::uint64_t bytes = events[start].size();
    std::size_t i = start;
    for (;;) {
        ++i;
        if (i == events.size()) {
            spdlog::debug("Max batch event number reached");
            return i;
        }
        bytes += events[i].size();
        // The event that reaches the limit is left for the next batch. With a limit of 1000 and
        // events of 400, 300 and 300 bytes, the third makes exactly 1000, so the batch takes two.
        // The logged bytes include the event left out.
        if (bytes >= config_.maxBatchBytes) {
            spdlog::debug("Max batch size avoided with {} bytes and {} events", bytes, i - start);
            return i;
        }
        if (i - start == config_.maxBatchEvents) {
            return i;
        }
    }
}

std::int32_t Metrics::sendBatch(const std::string& batch, bool allowRetries) {
    if (batch.empty()) {
        return 200;
    }
    spdlog::debug("Sending batch: {}", batch);
    // The batch text is already built, so an address found now serves the batches after it.
    if (context_.userIp().empty()) {
        setUserIp();
    }
    WebRequest request;
    request.url = endpoint_.eventsUrl;
    request.body = batch;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    request.username = endpoint_.apiKey;
    request.password = endpoint_.apiSecret;
    std::int32_t attempt = 0;
    bool keepRetrying = allowRetries;
    for (;;) {
        ++attempt;
        const WebReply reply = requests_.post(request);
        const std::int32_t status = reply.statusCode;
        const bool done = reply.isSuccess;
        if (!done && !isRetriableStatus(status)) {
            logBatchRejection(reply, batch.size());
            keepRetrying = false;
        }
        spdlog::debug("Response {} in retry {} with batch {}", status, attempt, batch);
        if (keepRetrying && !done && !waitBeforeRetry()) {
            keepRetrying = false;
        }
        if (done) {
            return status;
        }
        // Tested after the post, so at least one attempt is made whatever maxSendAttempts says.
        if (!keepRetrying || attempt >= config_.maxSendAttempts) {
            spdlog::warn("Unable to send batch: {}", batch);
            return status;
        }
    }
}

// Sleeps for the retry delay but wakes early on closing. False means the sender is closing and no
// retry should follow; with a delay of 0 only the flag is read.
bool Metrics::waitBeforeRetry() {
    std::unique_lock lock(closingMutex_);
    if (config_.retryDelayMs > 0) {
        closingSignal_.wait_for(lock, std::chrono::milliseconds(config_.retryDelayMs), [this] { return closing_; });
    }
    return !closing_;
}

void Metrics::logBatchRejection(const WebReply& reply, std::size_t batchBytes) const {
    const std::string head = fmt::format("Error {} when sending batch", reply.statusCode);
    const std::string text = fmt::format("Batch size {}, Error message: {}", batchBytes, reply.body.dump());
    agents::bus::CrashReporter::captureException(head, text);
    spdlog::error("{} -> {}", head, text);
}

}  // namespace kestrane
