#pragma once

#include "kestrane/json/Json.hpp"

#include <future>
#include <string>

namespace kestrane::tools {

// Signs JSON Web Tokens with an RSA key made for this run (RS256), or with a given secret (HS256). The key is
// made on a thread of its own from construction on, which takes up to a second: a service that starts with
// one answers before it is needed, at the first sign-in.
class TokenSigner {
public:
    TokenSigner();

    // Both wait for the key; they throw std::runtime_error when none could be made.
    std::string rs256(const nlohmann::json& claims) const;
    const std::string& publicKeyPem() const { return keys_.get().publicPem; }
    static std::string hs256(const nlohmann::json& claims, const std::string& secret);

private:
    struct Keys {
        std::string privatePem;
        std::string publicPem;
    };
    static Keys makeKeys();

    std::shared_future<Keys> keys_;
};

}  // namespace kestrane::tools
