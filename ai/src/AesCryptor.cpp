#include "kestrane/ai/AesCryptor.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

[[noreturn]] void throwOpenSslError() {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error(std::string("AesCryptor::decrypt") + " => OPENSSL error - " + reason);
}

}  // namespace

struct AesCryptor::Context {
    struct Free {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> cipher{EVP_CIPHER_CTX_new()};
};

AesCryptor::AesCryptor(const std::uint8_t* key, const std::uint8_t* iv) : context_(std::make_unique<Context>()) {
    if (!context_->cipher || EVP_DecryptInit_ex(context_->cipher.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
        throwOpenSslError();
    }
}

AesCryptor::~AesCryptor() = default;

std::size_t AesCryptor::update(const std::uint8_t* ciphertext, std::size_t length, std::uint8_t* plaintext) {
    std::size_t written = 0;
    // OpenSSL counts in int: longer pieces go in steps of whole blocks that an int holds.
    constexpr std::size_t step = (INT_MAX / 2) & ~std::size_t{15};
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(step, length - done);
        int updated = 0;
        if (EVP_DecryptUpdate(context_->cipher.get(), plaintext + written, &updated, ciphertext + done,
                              static_cast<int>(piece)) != 1) {
            throwOpenSslError();
        }
        written += static_cast<std::size_t>(updated);
        done += piece;
    }
    return written;
}

std::size_t AesCryptor::finish(std::uint8_t* plaintext) {
    int finished = 0;
    if (EVP_DecryptFinal_ex(context_->cipher.get(), plaintext, &finished) != 1) {
        throwOpenSslError();
    }
    return static_cast<std::size_t>(finished);
}

}  // namespace kestrane::ai
