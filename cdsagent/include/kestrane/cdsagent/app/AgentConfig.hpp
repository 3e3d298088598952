#pragma once

#include "kestrane/bus/Environment.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrane::cdsa {

using agents::bus::Environment;

// "kIntegration", "kStaging", "kProduction"; the empty text for any other value.
std::string_view environmentName(Environment environment);
// "integration", "staging", "production": the crash reporter's environment names.
std::string_view environmentTitle(Environment environment);

// The content agent's configuration: built-in defaults with a JSON text or file merged over them, and
// the service environment. Every getter reads its key from a copy of the document and fails with the
// JSON library's type error when the key is missing or of another kind.
class AgentConfig {
public:
    AgentConfig() = default;
    AgentConfig(nlohmann::json configuration, Environment environment)
        : configuration_(std::move(configuration)), environment_(environment) {}

    // Merges the JSON text over the configuration as a JSON merge patch (RFC 7386). Strict parsing:
    // no comments, nothing after the value; the JSON library's exceptions on failure.
    void loadFromText(const std::string& text);
    // The same with the content of a regular file of at most kMaxFileSize bytes; std::runtime_error
    // when the file cannot be read.
    void loadFromFile(const std::filesystem::path& path);
    static constexpr std::uintmax_t kMaxFileSize = 1U << 20;

    void setEnvironment(Environment environment) { environment_ = environment; }
    Environment environment() const { return environment_; }
    const nlohmann::json& document() const { return configuration_; }

    std::string apiKey() const;
    std::string brokerPubAddress() const;
    std::string brokerSubAddress() const;
    std::string cacheKey() const;
    std::string dbPassPhrase() const;
    std::string partnerUserID() const;
    std::filesystem::path cacheAssetsDBFileName() const;
    std::filesystem::path cacheHeavyAssetsDBFileName() const;
    std::filesystem::path cacheResourcesDBFileName() const;
    std::filesystem::path downloadPath() const;
    std::uint64_t cacheItemMaxRAMSize() const;
    std::uint64_t numberOfRequestsThreads() const;
    std::int32_t cacheVersion() const;
    std::int32_t downloadAssetTimeoutMillisecs() const;
    std::int32_t cdsConnectionTimeoutMillisecs() const;
    std::int32_t cdsRequestTimeoutMillisecs() const;

    // The content service host of the environment; std::runtime_error
    // "Failed to find a CDS host for environment: <name>" when the host table has none.
    std::string cdsHost() const;

    // apiKey, partnerUserID, the host, the two broker addresses and the database key are non-empty.
    bool isValid() const;
    // Those of them that are empty, each named with the environment variable that sets it by default.
    std::vector<std::string> missingSettings() const;

    // The document as text with every secret's value masked, for logs.
    std::string maskedText() const;

private:
    nlohmann::json configuration_;
    Environment environment_ = Environment::kIntegration;
};

// The environment variables through which secrets and deployment values reach the defaults.
namespace settings {
inline constexpr const char* kApiKey = "KESTRANE_CDS_API_KEY";
inline constexpr const char* kDbPassPhrase = "KESTRANE_CDS_DB_PASSPHRASE";
inline constexpr const char* kPartnerUserId = "KESTRANE_CDS_PARTNER_USER_ID";
inline constexpr const char* kServiceHost = "KESTRANE_CDS_HOST";
inline constexpr const char* kBrokerPubAddress = "KESTRANE_BROKER_PUB_ADDRESS";
inline constexpr const char* kBrokerSubAddress = "KESTRANE_BROKER_SUB_ADDRESS";
inline constexpr const char* kDownloadPath = "KSTR_CDSA_DOWNLOAD_PATH";
// The content service's TLS trust: a PEM file of the CA that certifies it (unset: the platform's
// store) and the public key pin in libcurl's "sha256//<base64>" form, which the program requires.
inline constexpr const char* kServiceCaFile = "KESTRANE_CDS_CA_FILE";
inline constexpr const char* kServicePin = "KESTRANE_CDS_PIN";
// A folder besides the download folder whose files may be uploaded (unset: none).
inline constexpr const char* kUploadPath = "KESTRANE_CDS_UPLOAD_PATH";
}  // namespace settings

// A new object with the sixteen keys and their defaults; secrets and the host come from the
// environment (empty when unset), nothing secret is built into the program.
nlohmann::json buildDefaultConfig();

// KSTR_CDSA_DOWNLOAD_PATH when set (even empty); else LOCALAPPDATA/KestraneV3/cache, else the user's
// cache home (XDG_CACHE_HOME or ~/.cache)/KestraneV3/cache; UTF-8 with forward slashes.
std::string defaultDownloadPath();

}  // namespace kestrane::cdsa
