#pragma once

#include "kestrane/json/Json.hpp"

#include <string>

namespace kestrane::tools {

// Signs JSON Web Tokens with an RSA key made for this run (RS256), or with a given secret (HS256).
class TokenSigner {
public:
    // Throws std::runtime_error when no key can be made.
    TokenSigner();

    std::string rs256(const nlohmann::json& claims) const;
    static std::string hs256(const nlohmann::json& claims, const std::string& secret);
    const std::string& publicKeyPem() const { return publicKeyPem_; }

private:
    std::string privateKeyPem_;
    std::string publicKeyPem_;
};

}  // namespace kestrane::tools
