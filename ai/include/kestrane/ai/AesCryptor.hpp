#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::ai {

// AES-256-CBC decryption with PKCS#7 padding through OpenSSL, the cipher of every AI voice file, over
// ciphertext that arrives in pieces: a file is decrypted while it is read, never held twice. Over the whole
// stream the plaintext written never runs ahead of the ciphertext given, so a buffer as long as the
// ciphertext holds all of it. Failures throw std::runtime_error "AesCryptor::decrypt => OPENSSL error - " and
// OpenSSL's reason (wrong key, damaged data, a length that is not a positive multiple of 16).
class AesCryptor {
public:
    AesCryptor(const std::uint8_t* key, const std::uint8_t* iv);
    ~AesCryptor();
    AesCryptor(const AesCryptor&) = delete;
    AesCryptor& operator=(const AesCryptor&) = delete;

    // Decrypts the next piece; returns the plaintext bytes written at plaintext.
    std::size_t update(const std::uint8_t* ciphertext, std::size_t length, std::uint8_t* plaintext);
    // Checks and removes the padding; returns the last plaintext bytes, written at plaintext.
    std::size_t finish(std::uint8_t* plaintext);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace kestrane::ai
