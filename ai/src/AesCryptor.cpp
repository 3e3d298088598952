#include "kestrane/ai/AesCryptor.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

[[noreturn]] void throwOpenSslError() {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error(std::string("AesCryptor::decrypt") + " => OPENSSL error - " + reason);
}

}  // namespace

std::int64_t AesCryptor::decrypt(const std::uint8_t* ciphertext, std::int32_t length, const std::uint8_t* key,
                                 const std::uint8_t* iv, std::uint8_t* plaintext) const {
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
        throwOpenSslError();
    }
    int updated = 0;
    if (EVP_DecryptUpdate(context.get(), plaintext, &updated, ciphertext, length) != 1) {
        throwOpenSslError();
    }
    int finished = 0;
    if (EVP_DecryptFinal_ex(context.get(), plaintext + updated, &finished) != 1) {
        throwOpenSslError();
    }
    return static_cast<std::int64_t>(updated) + finished;
}

}  // namespace kestrane::ai
