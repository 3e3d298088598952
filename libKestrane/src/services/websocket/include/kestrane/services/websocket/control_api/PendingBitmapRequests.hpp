#pragma once

#include "kestrane/services/websocket/IWebSocketService.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrane::ws::control_api {

// Icon requests waiting for their asset to be downloaded, by asset id. Entries older than the maximum age
// are dropped unanswered by each clean-up; every entry is dropped when the control API is switched off.
class PendingBitmapRequests {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kMaxAge{1800};
    // Bounds what controllers can park: a request beyond either limit is answered never and parked never.
    static constexpr std::size_t kMaxAssets = 1024;
    static constexpr std::size_t kMaxRequestsPerAsset = 64;

    explicit PendingBitmapRequests(Clock clock);

    enum class Parked { First, Joined, Refused };
    // Parks the request: the first for its asset, joining others waiting for it, or refused by a limit.
    Parked add(const std::string& assetId, const MessageData& request);
    // Takes the requests parked for the asset out of the table.
    std::vector<MessageData> take(const std::string& assetId);
    bool contains(const std::string& assetId) const;
    void clear();
    // Drops every entry more than kMaxAge old (whole seconds).
    void removeExpired();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::chrono::steady_clock::time_point createdAt;
        std::vector<MessageData> requests;
    };
    Clock clock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace kestrane::ws::control_api
