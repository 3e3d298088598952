/*
 * Reads payload members through member(), whose reference text() and int32() convert: an absent
 * member arrives there as null, so the conversion throws instead of yielding a default, and
 * textIfPresent() therefore tests for presence first.
 */
#include "kestrane/services/busclient/PayloadFields.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrane::payload {

using nlohmann::json;

namespace {

constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void throwOutOfRange(const json& value) {
    throw std::out_of_range(
        fmt::format("{} is outside the range of a 32-bit integer ({} to {})", value.dump(), kLowest, kHighest));
}

}  // namespace

const json& member(const json& payload, std::string_view key) {
    // Static, so the returned reference outlives the call; a found member lives only as long as
    // the payload.
    static const json kAbsent;
    // find() on a non-object would return end() and pass the mistake off as an absent member.
    if (!payload.is_object())
        return payload.at(std::string(key));
    const auto found = payload.find(std::string(key));
    return found == payload.end() ? kAbsent : *found;
}

std::string text(const json& payload, std::string_view key) { return member(payload, key).get<std::string>(); }

std::string textIfPresent(const json& payload, std::string_view key) {
    // A null member counts as present: {"id": null} throws, {} gives "".
    if (!payload.is_object() || !payload.contains(std::string(key)))
        return {};
    return text(payload, key);
}

std::int32_t int32(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer: {
        const auto number = value.get<std::int64_t>();
        if (number < kLowest || number > kHighest)
            throwOutOfRange(value);
        return static_cast<std::int32_t>(number);
    }
    case json::value_t::number_unsigned:
        // Compared as 64-bit, before narrowing: 2147483648 throws instead of wrapping to a
        // negative number.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kHighest))
            throwOutOfRange(value);
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    case json::value_t::number_float: {
        // Truncating before the check lets 2147483647.9 pass as 2147483647; the negated test also
        // rejects NaN, for which both comparisons are false.
        const double truncated = std::trunc(value.get<double>());
        if (!(truncated >= kLowest && truncated <= kHighest))
            throwOutOfRange(value);
        return static_cast<std::int32_t>(truncated);
    }
    default:
        // Booleans read as 1 or 0; everything else raises the library's own type error.
        return value.get<std::int32_t>();
    }
}

std::int32_t int32(const json& payload, std::string_view key) { return int32(member(payload, key)); }

}  // namespace kestrane::payload
