#include "kestrane/audioagent/service/ContentProvider.hpp"

#include "kestrane/bus/PayloadMembers.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

ContentProvider::ContentProvider(MessageSender& sender, std::string apiKey, std::chrono::milliseconds timeout,
                                 std::function<void(const std::string&)> onAssetsFolder)
    : sender_(sender), apiKey_(std::move(apiKey)), timeout_(timeout), onAssetsFolder_(std::move(onAssetsFolder)) {}

void ContentProvider::onContentAgentReady() {
    {
        std::lock_guard lock(mutex_);
        joined_ = true;
        // An agent that announces itself may not hear commands yet: its command subscription can still be on
        // its way to the broker, and it takes none before its own handshake is through. What waits for it goes
        // out once it has answered.
        heard_ = false;
    }
    sendCommand("GetAssetsFolderPath", bus::Uuid::generate(), nullptr);
}

void ContentProvider::onContentAgentHeard() {
    std::vector<std::pair<bus::Uuid, std::string>> held;
    {
        std::lock_guard lock(mutex_);
        if (heard_)
            return;
        heard_ = true;
        for (auto& [requestId, pending] : pending_) {
            if (pending.stage != Stage::WaitingForAgent)
                continue;
            pending.stage = Stage::Downloading;
            held.emplace_back(requestId, pending.resourceId);
        }
    }
    for (const auto& [requestId, resourceId] : held) {
        if (sendDownload(requestId, resourceId))
            continue;
        if (auto completion = take(requestId)) {
            (*completion)(Error{ErrorCode::DeviceOrStreamFailure,
                                fmt::format("Can't send DownloadResources for the resource={}", resourceId)});
        }
    }
}

bool ContentProvider::isReady() const {
    std::lock_guard lock(mutex_);
    return heard_;
}

bool ContentProvider::sendCommand(std::string_view type, const bus::Uuid& id, json object) {
    bus::Message message{{bus::toNumber(bus::Channel::Commands), 0, bus::kProtocolVersion}, json::object(), {}};
    withType(message, type);
    withId(message, bus::MessageId(id));
    if (!object.is_null())
        withObject(message, std::move(object));
    return sender_.send(std::move(message));
}

std::optional<bus::Uuid> ContentProvider::getResourceAsync(const std::string& resourceId, Completion completion) {
    const auto requestId = bus::Uuid::generate();
    bool ready = false;
    bool joined = false;
    {
        std::lock_guard lock(mutex_);
        ready = heard_;
        joined = joined_;
        // A request made before the content agent is known to hear (an agent restarted beside it hears of it
        // a moment after it joins, when the desktop has already given it its voice again) waits for it.
        const Stage stage = ready ? Stage::Downloading : Stage::WaitingForAgent;
        if (!pending_.try_emplace(requestId, Pending{resourceId, std::move(completion), stage, requestId, Clock::now()})
                 .second) {
            spdlog::error("Can't register the getResourceAsync operation, id|hash={}", resourceId);
            return std::nullopt;
        }
    }
    if (!ready) {
        spdlog::info("The content agent {}: the request for resource={} waits for it",
                     joined ? "has not answered yet" : "is not on the bus yet", resourceId);
        return requestId;
    }
    if (!sendDownload(requestId, resourceId)) {
        take(requestId);
        return std::nullopt;
    }
    return requestId;
}

bool ContentProvider::sendDownload(const bus::Uuid& requestId, const std::string& resourceId) {
    if (!folderKnown()) {
        // The first question can be lost: the content agent announces itself while its command socket may
        // still be joining the broker. Without the folder every sound would be looked for by its bare name.
        sendCommand("GetAssetsFolderPath", bus::Uuid::generate(), nullptr);
    }
    // The content agent takes a list of {"id"} entries.
    return sendCommand("DownloadResources", requestId, json::array({json{{"id", resourceId}}}));
}

bool ContentProvider::folderKnown() const {
    std::lock_guard lock(mutex_);
    return folderKnown_;
}

bool ContentProvider::cancelRequest(const bus::Uuid& requestId) {
    std::lock_guard lock(mutex_);
    return pending_.erase(requestId) > 0;
}

std::optional<ContentProvider::Completion> ContentProvider::take(const bus::Uuid& requestId) {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(requestId);
    if (found == pending_.end())
        return std::nullopt;
    auto completion = std::move(found->second.completion);
    pending_.erase(found);
    return completion;
}

std::optional<bus::Uuid> ContentProvider::findByMessage(const bus::Uuid& messageId) {
    std::lock_guard lock(mutex_);
    for (const auto& [requestId, pending] : pending_) {
        if (pending.currentMessageId == messageId)
            return requestId;
    }
    return std::nullopt;
}

void ContentProvider::onAssetsFolderReply(const bus::Message& message) {
    auto reply = parseAgentMessage(message);
    if (!reply)
        return;
    // After the folder: the downloads that waited would each ask for it again.
    takeAssetsFolder(reply.value());
    onContentAgentHeard();
}

void ContentProvider::takeAssetsFolder(const AgentMessage& reply) {
    if (reply.error) {
        spdlog::error("The content agent could not name its assets folder: {}", reply.error->description);
        return;
    }
    const json path = reply.objectValue("assetsFolderPath", nullptr);
    if (!path.is_string()) {
        spdlog::error("The content agent's assets folder reply has no path");
        return;
    }
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(mutex_);
        folderKnown_ = true;
        waiters.swap(folderWaiters_);
    }
    if (onAssetsFolder_)
        onAssetsFolder_(path.get<std::string>());
    for (auto& waiter : waiters)
        waiter();
}

void ContentProvider::whenAssetsFolderKnown(std::function<void()> then) {
    {
        std::lock_guard lock(mutex_);
        if (!folderKnown_ && Clock::now() - started_ < assetsFolderWait) {
            folderWaiters_.push_back(std::move(then));
            return;
        }
    }
    then();
}

void ContentProvider::onDownloadResourcesReply(const bus::Message& message) {
    auto reply = parseAgentMessage(message);
    if (!reply)
        return;
    onContentAgentHeard();
    const auto requestId = findByMessage(reply.value().id.uuid());
    if (!requestId)
        return;
    if (const auto& error = reply.value().error) {
        if (auto completion = take(*requestId)) {
            (*completion)(Error{ErrorCode::ContentAgentError, fmt::format("[{},{}]", error->code, error->description)});
        }
        return;
    }
    std::lock_guard lock(mutex_);
    if (auto found = pending_.find(*requestId); found != pending_.end())
        found->second.stage = Stage::WaitingReady;
}

void ContentProvider::onResourceReady(const bus::Message& message) {
    auto event = parseAgentMessage(message);
    if (!event)
        return;
    const json id = event.value().objectValue("id", nullptr);
    if (!id.is_string())
        return;
    std::vector<std::pair<bus::Uuid, std::string>> toFetch;
    {
        std::lock_guard lock(mutex_);
        for (auto& [requestId, pending] : pending_) {
            // The notice may overtake the download reply: it travels on another channel.
            if (pending.stage == Stage::FetchingAssets || pending.resourceId != id.get_ref<const std::string&>())
                continue;
            pending.stage = Stage::FetchingAssets;
            pending.currentMessageId = bus::Uuid::generate();
            toFetch.emplace_back(pending.currentMessageId, pending.resourceId);
        }
    }
    for (const auto& [messageId, resourceId] : toFetch)
        sendCommand("getResourceAssets", messageId, json{{"id", resourceId}});
}

void ContentProvider::onResourceAssetsReply(const bus::Message& message) {
    const auto id = bus::Uuid::fromText(bus::textMember(message.payload, "id"));
    const auto requestId = findByMessage(id);
    if (!requestId)
        return;
    auto completion = take(*requestId);
    if (!completion)
        return;
    auto reply = parseAgentMessage(message);
    if (!reply) {
        (*completion)(reply.error());
    } else if (const auto& error = reply.value().error) {
        (*completion)(Error{ErrorCode::ContentAgentError, fmt::format("[{},{}]", error->code, error->description)});
    } else {
        (*completion)(std::move(reply.value()));
    }
}

void ContentProvider::expireOverdue(Clock::time_point now) {
    struct Expired {
        std::string resourceId;
        Completion completion;
        bool withoutAgent = false;
    };
    std::vector<Expired> expired;
    std::vector<std::function<void()>> waiters;
    bool askAgain = false;
    {
        std::lock_guard lock(mutex_);
        if (now - started_ >= assetsFolderWait)
            waiters.swap(folderWaiters_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (now - it->second.started < timeout_) {
                ++it;
                continue;
            }
            expired.push_back(Expired{it->second.resourceId, std::move(it->second.completion),
                                      it->second.stage == Stage::WaitingForAgent});
            it = pending_.erase(it);
        }
        // Until the content agent that joined answers, its question is asked again while anything waits for it.
        askAgain = joined_ && !heard_ &&
                   (!folderWaiters_.empty() || std::any_of(pending_.begin(), pending_.end(), [](const auto& entry) {
                       return entry.second.stage == Stage::WaitingForAgent;
                   }));
    }
    if (askAgain)
        sendCommand("GetAssetsFolderPath", bus::Uuid::generate(), nullptr);
    if (!waiters.empty()) {
        spdlog::warn("The content agent named no assets folder within {} s of the start: going on without it",
                     assetsFolderWait.count());
    }
    for (auto& waiter : waiters)
        waiter();
    for (auto& [resourceId, completion, withoutAgent] : expired) {
        if (withoutAgent) {
            const auto text = fmt::format("Can't get resource:{} - CDSA is not yet initialized!", resourceId);
            spdlog::warn("{}", text);
            completion(Error{ErrorCode::DeviceOrStreamFailure, text});
            continue;
        }
        spdlog::warn("The content agent did not answer in time for the resource={}", resourceId);
        completion(Error{ErrorCode::TimedOut,
                         fmt::format("The content agent did not answer in time for the resource={}", resourceId)});
    }
}

}  // namespace kestrane::audioagent
