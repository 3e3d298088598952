#pragma once

#include <filesystem>
#include <string>

namespace kestrane::tools {

// A CA and a server certificate for 127.0.0.1 and localhost, made afresh in a folder (0700) with new keys,
// with the server key's pin in libcurl's "sha256//<base64>" form. The folder holds the CA's certificate, the
// server's certificate and its key, each readable by its owner alone (0600); the CA's key is kept nowhere.
struct ServerCertificates {
    std::filesystem::path caCertificate;
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;
    std::string caPem;
    std::string publicKeyPin;
};

// Throws std::runtime_error naming the step that failed.
ServerCertificates makeServerCertificates(const std::filesystem::path& folder);

}  // namespace kestrane::tools
