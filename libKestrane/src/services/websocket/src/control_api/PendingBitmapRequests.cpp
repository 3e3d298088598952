/*
 * Keeps bitmap requests waiting, grouped by asset id, until their asset arrives. add parks a
 * request and tells the caller whether it is the first for its asset, take hands a whole group
 * over and forgets it, and removeExpired drops groups that have waited too long. Both the number
 * of assets and the requests per asset are bounded.
 */
#include "kestrane/services/websocket/control_api/PendingBitmapRequests.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::ws::control_api {

PendingBitmapRequests::PendingBitmapRequests(Clock clock) : clock_(std::move(clock)) {}

PendingBitmapRequests::Parked PendingBitmapRequests::add(const std::string& assetId, const MessageData& request) {
    auto found = entries_.find(assetId);
    const bool first = found == entries_.end();
    if (first) {
        // The limit on assets applies to new ones only; a request for an asset already awaited can
        // still join when the table is full.
        if (entries_.size() >= kMaxAssets) {
            spdlog::warn("ControlApiDataRequester::getBitmap() refused: already {} assets awaited, the limit", kMaxAssets);
            return Parked::Refused;
        }
        found = entries_.emplace(assetId, Entry{clock_(), {}}).first;
    }
    if (found->second.requests.size() >= kMaxRequestsPerAsset) {
        spdlog::warn("ControlApiDataRequester::getBitmap() refused: already {} requests await asset {}, the limit",
                     kMaxRequestsPerAsset, assetId);
        return Parked::Refused;
    }
    found->second.requests.push_back(request);
    return first ? Parked::First : Parked::Joined;
}

std::vector<MessageData> PendingBitmapRequests::take(const std::string& assetId) {
    const auto found = entries_.find(assetId);
    if (found == entries_.end())
        return {};
    // The list is moved out before the erase destroys its entry. A second take for the same id
    // returns an empty list.
    auto requests = std::move(found->second.requests);
    entries_.erase(found);
    return requests;
}

bool PendingBitmapRequests::contains(const std::string& assetId) const { return entries_.contains(assetId); }

void PendingBitmapRequests::clear() { entries_.clear(); }

void PendingBitmapRequests::removeExpired() {
    const auto now = clock_();
    // Age counts from the first request of a group, and joining does not renew it. The cast drops
    // fractions: with a limit of 60 s, an entry aged 60.9 s counts as 60 and stays until 61.
    std::erase_if(entries_, [&](const auto& entry) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second.createdAt) > kMaxAge;
    });
}

}  // namespace kestrane::ws::control_api
