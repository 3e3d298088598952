#include "TokenSigner.hpp"

#include <jwt/jwt.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace kestrane::tools {

namespace {

std::string pemOf(EVP_PKEY* key, bool privatePart) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const int written = privatePart ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                                    : PEM_write_bio_PUBKEY(bio.get(), key);
    if (written != 1) throw std::runtime_error("Cannot write the token key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(length)};
}

std::string sign(const nlohmann::json& claims, const char* algorithm, const std::string& key) {
    jwt::jwt_object token{jwt::params::algorithm(algorithm), jwt::params::secret(key)};
    for (const auto& [name, value] : claims.items()) {
        token.add_claim(name, value);
    }
    return token.signature();
}

}  // namespace

TokenSigner::TokenSigner() : keys_(std::async(std::launch::async, &TokenSigner::makeKeys).share()) {}

TokenSigner::Keys TokenSigner::makeKeys() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    if (!key) throw std::runtime_error("Cannot make an RSA key for the tokens");
    return {pemOf(key.get(), true), pemOf(key.get(), false)};
}

std::string TokenSigner::rs256(const nlohmann::json& claims) const {
    return sign(claims, "RS256", keys_.get().privatePem);
}

std::string TokenSigner::hs256(const nlohmann::json& claims, const std::string& secret) {
    return sign(claims, "HS256", secret);
}

}  // namespace kestrane::tools
