#include "kestrane/services/accounts/AccessToken.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <jwt/jwt.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>

namespace kestrane::accounts {

namespace {

using agents::bus::CrashReporter;

void trace(const std::string& message) {
    spdlog::debug("{}", message);
    CrashReporter::addBreadcrumb(message);
}

bool isDecodeError(const std::error_code& error) {
    return error.category() == jwt::make_error_code(jwt::DecodeErrc::JsonParseError).category();
}

// A numeric claim, truncated toward zero; nothing for a missing or non-numeric one.
std::optional<std::int64_t> numericClaim(const nlohmann::json& payload, const char* name) {
    const auto claim = payload.find(name);
    if (claim == payload.end() || !claim->is_number()) {
        return std::nullopt;
    }
    const double value = claim->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > 1e15) {
        return std::nullopt;
    }
    return claim->is_number_float() ? static_cast<std::int64_t>(std::trunc(value)) : claim->get<std::int64_t>();
}

}  // namespace

std::int64_t currentUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<nlohmann::json> decodeToken(std::string_view token) {
    if (token.size() > kMaxTokenBytes) {
        trace("Token Decode DecodeError Exception: token longer than " + std::to_string(kMaxTokenBytes) + " bytes");
        return std::nullopt;
    }
    try {
        std::error_code error;
        const jwt::jwt_object decoded =
            jwt::decode(jwt::string_view(token.data(), token.size()), jwt::params::algorithms({"RS256"}), error,
                        jwt::params::verify(false));
        if (!error) {
            return decoded.payload().create_json_obj();
        }
        if (error == jwt::DecodeErrc::SignatureFormatError) {
            trace("Token Decode SignatureFormatError Exception: " + error.message());
        } else if (isDecodeError(error)) {
            trace("Token Decode DecodeError Exception: " + error.message());
        } else {
            trace("Token Decode VerificationError Exception: " + error.message());
        }
    } catch (...) {
        trace("Token Decode Exception: Caught unknown exception");
    }
    return std::nullopt;
}

std::optional<std::int64_t> expiryOf(std::string_view token) {
    const std::optional<nlohmann::json> payload = decodeToken(token);
    return payload && payload->is_object() ? numericClaim(*payload, "exp") : std::nullopt;
}

bool isTokenExpired(std::string_view token, std::int64_t nowSeconds) {
    if (token.empty() || token == kInvalidToken) {
        return true;
    }
    const std::optional<std::int64_t> expiry = expiryOf(token);
    if (expiry && nowSeconds > *expiry) {
        trace("Verify Access Token Exception: token expired");
        return true;
    }
    return false;
}

bool isTokenExpired(std::string_view token) { return isTokenExpired(token, currentUnixSeconds()); }

std::optional<std::int64_t> refreshTimeOf(std::string_view token, std::int64_t nowSeconds) {
    if (isTokenExpired(token, nowSeconds)) {
        spdlog::debug("ERROR - On get expiration time: Token has expired");
        return std::nullopt;
    }
    const std::optional<nlohmann::json> payload = decodeToken(token);
    if (!payload) {
        spdlog::debug("ERROR - On get expiration time: There was a decoding problem, token is empty");
        return std::nullopt;
    }
    const std::optional<std::int64_t> issuedAt = payload->is_object() ? numericClaim(*payload, "iat") : std::nullopt;
    if (!issuedAt) {
        spdlog::debug("ERROR - On get expiration time: Token doesn't have the expected structure, missing 'iat' - "
                      "issued at key");
        return std::nullopt;
    }
    const std::optional<std::int64_t> expiry = numericClaim(*payload, "exp");
    if (!expiry) {
        spdlog::debug("ERROR - On get expiration time: Token doesn't have the expected structure, missing 'exp' - "
                      "expires at key");
        return std::nullopt;
    }
    const std::int64_t lifetime = *expiry - *issuedAt;
    const auto margin = static_cast<std::int64_t>(std::ceil(static_cast<double>(lifetime) * 0.05));
    return *expiry - margin;
}

}  // namespace kestrane::accounts
