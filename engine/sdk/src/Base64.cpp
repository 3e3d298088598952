/*
 * Wraps the core's strict decoder, so refused text and empty text give callers the same result.
 */
#include "kestrane/sdk/Base64.hpp"

#include "kestrane/core/Base64.hpp"

namespace kestrane::sdk {

std::string decodeBase64(std::string_view text) { return core::decodeStrictBase64(text).value_or(std::string()); }

}  // namespace kestrane::sdk
