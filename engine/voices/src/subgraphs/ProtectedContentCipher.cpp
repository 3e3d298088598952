/*
 * Turns enciphered content back into plain text with AES-256 in counter mode, through OpenSSL. The
 * two key texts are hashed with SHA-512 into one block that supplies both the cipher key and the
 * starting counter. The result is as long as the content, and a cipher failure is thrown.
 */
#include "kestrane/voices/ProtectedContentCipher.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <climits>
#include <memory>
#include <stdexcept>

namespace kestrane::core {
namespace {

constexpr std::size_t keyLength = 32;
constexpr std::size_t counterLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::array<unsigned char, SHA512_DIGEST_LENGTH> deriveKeyMaterial(std::string_view keyUuid, std::string_view keyId) {
    std::string pair(keyUuid);
    // Keeps the two texts apart: without it "ab" with "c" and "a" with "bc" would hash alike.
    pair.push_back('\0');
    pair.append(keyId);
    std::array<unsigned char, SHA512_DIGEST_LENGTH> digest{};
    SHA512(reinterpret_cast<const unsigned char*>(pair.data()), pair.size(), digest.data());
    OPENSSL_cleanse(pair.data(), pair.size());
    return digest;
}

}  // namespace

std::string decipherProtectedContent(std::string_view keyUuid, std::string_view keyId, std::string_view content) {
    // Bytes 0 to 31 of the 64 are the key and bytes 32 to 47 the counter.
    static_assert(keyLength + counterLength <= SHA512_DIGEST_LENGTH);
    std::array<unsigned char, SHA512_DIGEST_LENGTH> material = deriveKeyMaterial(keyUuid, keyId);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const bool started = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, material.data(),
                                                       material.data() + keyLength) == 1;
    // Wiped before the check, so that a failed start clears the array too; the context has its own
    // key schedule by now.
    OPENSSL_cleanse(material.data(), material.size());
    if (!started) {
        throw std::runtime_error("cannot start the content cipher");
    }
    std::string plain(content.size(), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        // OpenSSL takes the length as an int: 3,000,000,000 bytes go in three pieces, and the
        // context carries the counter position from one to the next.
        const int piece = static_cast<int>(std::min<std::size_t>(content.size() - done, INT_MAX / 2));
        int written = 0;
        if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data() + done), &written,
                              reinterpret_cast<const unsigned char*>(content.data() + done), piece) != 1 ||
            written != piece) {
            throw std::runtime_error("the content cipher failed");
        }
        done += static_cast<std::size_t>(piece);
    }
    return plain;
}

}  // namespace kestrane::core
