/*
 * Helpers that assemble URLs and paths as plain text; values go in as given, with no
 * percent-encoding.
 */
#include "kestrane/desktop/utils/UrlUtils.hpp"

namespace kestrane::Utils {

std::string appendQueryParameters(std::string_view url, const std::map<std::string, std::string>& parameters) {
    std::string result(url);
    if (parameters.empty())
        return result;
    // With b=2 and c=3, "/a?x=1" becomes "/a?x=1&b=2&c=3"; the map puts the keys in sorted order.
    result += result.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : parameters) {
        result += key;
        result += '=';
        result += value;
        result += '&';
    }
    // Removes the separator after the last pair; the early return above ensures there was one.
    result.pop_back();
    return result;
}

std::string fillPathParameters(std::string_view path, const std::vector<std::string>& values) {
    static constexpr std::string_view kPlaceholder = ":{}";
    std::string result(path);
    for (const auto& value : values) {
        if (result.size() <= 2)
            continue;
        // Each value fills the first placeholder left, colon included: "/a/:{}/b/:{}" with 1 and 2
        // gives "/a/1/b/2". Surplus values are ignored.
        if (const auto at = result.find(kPlaceholder); at != std::string::npos)
            result.replace(at, kPlaceholder.size(), value);
    }
    return result;
}

std::string normalizeUrlPath(std::string_view path) {
    std::string result(path);
    if (result.empty() || result.front() != '/')
        result.insert(result.begin(), '/');
    // "a/b/" becomes "/a/b", while "" and "/" both become empty.
    while (!result.empty() && result.back() == '/')
        result.pop_back();
    return result;
}

}  // namespace kestrane::Utils
