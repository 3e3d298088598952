#pragma once

#include "kestrane/json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// What the desktop reads of the account service's tokens. It holds no key: the account service verifies
// the tokens it receives, over a pinned connection; here a token is read only for its claims.
namespace kestrane::accounts {

// The text held in place of an access token that was refused.
inline constexpr std::string_view kInvalidToken = "INVALID";
// Longer tokens are refused without being decoded.
inline constexpr std::size_t kMaxTokenBytes = 16U << 10;

// The payload claims of a compact JWS (at least two dots, a header object with a text "alg", for every
// algorithm but "none" exactly two dots and a signature part); empty, with one debug line and breadcrumb
// naming the kind of failure, when it does not decode. Never throws.
std::optional<nlohmann::json> decodeToken(std::string_view token);

// The token's numeric "exp", truncated to whole seconds; nothing when it does not decode or has none.
std::optional<std::int64_t> expiryOf(std::string_view token);

// True for an empty token, "INVALID", and a token whose numeric "exp" is earlier than the current second,
// whatever its algorithm. A token that does not decode, or has no numeric "exp", is not expired. Never throws.
bool isTokenExpired(std::string_view token, std::int64_t nowSeconds);
bool isTokenExpired(std::string_view token);

// When the token is due for renewal: "exp" less 5% of its lifetime ("exp" - "iat"), rounded up; nothing
// when it is expired, does not decode, or lacks a numeric "iat" or "exp" (each logged). Never throws.
std::optional<std::int64_t> refreshTimeOf(std::string_view token, std::int64_t nowSeconds);

std::int64_t currentUnixSeconds();

}  // namespace kestrane::accounts
