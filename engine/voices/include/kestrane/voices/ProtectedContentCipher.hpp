#pragma once

#include <string>
#include <string_view>

namespace kestrane::core {

// Protected sub-voice documents are enciphered with AES-256 in counter mode under a key and counter
// start derived from a key pair (SHA-512 of keyUuid, a zero byte and keyId: the first 32 bytes are the
// key, the next 16 the counter start). Counter mode is its own inverse, so the same call enciphers.
// The result has the content's length. A wrong key pair gives bytes that are no voice, never an error
// here.
std::string decipherProtectedContent(std::string_view keyUuid, std::string_view keyId, std::string_view content);

}  // namespace kestrane::core
