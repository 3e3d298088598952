/*
 * Splits both version texts into lists of numbers, pads the shorter list with zeros and compares
 * the lists from the left. If either text cannot be read there is no answer, which callers must
 * keep apart from "not newer".
 */
#include "kestrane/services/updates/VersionOrder.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

namespace kestrane {

namespace {

std::optional<std::vector<std::int32_t>> versionParts(std::string_view text) {
    std::vector<std::int32_t> parts;
    while (!text.empty()) {
        const std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
            part.remove_prefix(1);
        }
        // Skipping here makes "0..4.97" read as 0, 4, 97.
        if (part.empty()) {
            continue;
        }
        // from_chars does not accept a leading plus sign, so it is removed first.
        if (part.front() == '+') {
            part.remove_prefix(1);
        }
        std::int32_t number = 0;
        // Parsing stops at the first character that is no digit, so "96-beta" gives 96; "x" and
        // "99999999999" both set an error.
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        if (error != std::errc()) {
            return std::nullopt;
        }
        parts.push_back(number);
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace

std::optional<bool> isVersionNewer(std::string_view current, std::string_view candidate) {
    auto have = versionParts(current);
    auto offered = versionParts(candidate);
    if (!have || !offered) {
        return std::nullopt;
    }
    const std::size_t length = std::max(have->size(), offered->size());
    have->resize(length, 0);
    offered->resize(length, 0);
    return *offered > *have;
}

}  // namespace kestrane
