/*
 * Gives a URL path a leading slash and strips trailing ones: "v1/" becomes "/v1" and "/" becomes
 * empty.
 */
#include "kestrane/services/websocket/UrlPath.hpp"

namespace kestrane::ws {

std::string normalizeUrlPath(std::string_view path) {
    std::string normalized(path);
    if (!normalized.starts_with('/'))
        normalized.insert(normalized.begin(), '/');
    while (!normalized.empty() && normalized.back() == '/')
        normalized.pop_back();
    return normalized;
}

}  // namespace kestrane::ws
