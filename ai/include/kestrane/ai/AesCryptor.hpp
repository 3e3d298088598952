#pragma once

#include <cstdint>

namespace kestrane::ai {

// AES-256-CBC with PKCS#7 padding through OpenSSL, the cipher of every AI voice file.
class AesCryptor {
public:
    // Decrypts length bytes into plaintext (room for length bytes) and returns the plaintext length.
    // Throws std::runtime_error "AesCryptor::decrypt => OPENSSL error - " and OpenSSL's reason (wrong key,
    // damaged data, a length that is not a positive multiple of 16).
    std::int64_t decrypt(const std::uint8_t* ciphertext, std::int32_t length, const std::uint8_t* key,
                         const std::uint8_t* iv, std::uint8_t* plaintext) const;
};

}  // namespace kestrane::ai
