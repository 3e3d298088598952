#pragma once

#include "kestrane/audioagent/service/AgentMessage.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::audioagent {

// The agent's client of the content agent: fetches a resource's assets (DownloadResources, then
// getResourceAssets once ResourceReady names it) and learns the assets folder. Every completion callback
// runs on the bus controller thread, exactly once, unless its request is cancelled: with the assets
// reply, with its error (code 26), or with a time-out error when no reply came in time. A request made
// before the content agent has joined and answered waits for it within the same time-out ("CDSA is not yet
// initialized" when it has not answered by then).
class ContentProvider {
public:
    using Completion = std::function<void(Result<AgentMessage>)>;
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds defaultTimeout{30};
    // How long after its start the agent waits for the content agent to name the assets folder (it does so
    // about half a second after the agents start) before what needs the folder goes on without it.
    static constexpr std::chrono::seconds assetsFolderWait{10};

    ContentProvider(MessageSender& sender, std::string apiKey, std::chrono::milliseconds timeout = defaultTimeout,
                    std::function<void(const std::string&)> onAssetsFolder = {});

    // A content agent joined the bus: asks it for the assets folder, again at each expireOverdue while something
    // waits for it, until it answers; its first answer starts the requests that waited for it. Each request also
    // asks for the folder until it is known.
    void onContentAgentReady();
    // Whether the content agent has answered since it last joined: requests go out at once.
    bool isReady() const;

    std::optional<agents::bus::Uuid> getResourceAsync(const std::string& resourceId, Completion completion);
    bool cancelRequest(const agents::bus::Uuid& requestId);
    std::string apiKey() const { return apiKey_; }

    // The content agent's replies and notifications (bus controller thread).
    void onAssetsFolderReply(const agents::bus::Message& message);
    void onDownloadResourcesReply(const agents::bus::Message& message);
    void onResourceReady(const agents::bus::Message& message);
    void onResourceAssetsReply(const agents::bus::Message& message);

    // Runs `then` once the assets folder is known, or once assetsFolderWait has passed since the provider was
    // made: at once when either holds already (bus controller thread).
    void whenAssetsFolderKnown(std::function<void()> then);

    // Answers every request older than the time-out with an error and forgets it, and ends the wait for the
    // assets folder once it is over (bus controller thread).
    void expireOverdue(Clock::time_point now = Clock::now());

private:
    enum class Stage { WaitingForAgent, Downloading, WaitingReady, FetchingAssets };
    struct Pending {
        std::string resourceId;
        Completion completion;
        Stage stage = Stage::Downloading;
        agents::bus::Uuid currentMessageId;  // the id of the message whose reply moves the request on
        Clock::time_point started;
    };

    bool sendCommand(std::string_view type, const agents::bus::Uuid& id, nlohmann::json object);
    bool sendDownload(const agents::bus::Uuid& requestId, const std::string& resourceId);
    // Removes the request and hands out its completion.
    std::optional<Completion> take(const agents::bus::Uuid& requestId);
    std::optional<agents::bus::Uuid> findByMessage(const agents::bus::Uuid& messageId);
    bool folderKnown() const;
    void takeAssetsFolder(const AgentMessage& reply);
    // The content agent answered a command: it hears them, and what waited for it is sent.
    void onContentAgentHeard();

    MessageSender& sender_;
    const std::string apiKey_;
    const std::chrono::milliseconds timeout_;
    std::function<void(const std::string&)> onAssetsFolder_;
    mutable std::mutex mutex_;
    bool joined_ = false;
    bool heard_ = false;
    bool folderKnown_ = false;
    const Clock::time_point started_ = Clock::now();
    std::vector<std::function<void()>> folderWaiters_;
    std::map<agents::bus::Uuid, Pending> pending_;
};

}  // namespace kestrane::audioagent
