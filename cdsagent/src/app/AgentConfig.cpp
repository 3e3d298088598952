#include "kestrane/cdsagent/app/AgentConfig.hpp"

#include "kestrane/cdsagent/common/JsonUtils.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace kestrane::cdsa {

namespace {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The content service host of each environment, taken once at process start. Only the environment the
// program runs in has a deployment setting; the others have no entry.
const std::map<Environment, std::string>& hostTable() {
    static const std::map<Environment, std::string> table = [] {
        std::map<Environment, std::string> hosts;
        if (const char* host = std::getenv(settings::kServiceHost))
            hosts.emplace(Environment::kProduction, host);
        return hosts;
    }();
    return table;
}

constexpr std::array<const char*, 4> kSecretKeys{"apiKey", "cacheKey", "dbPassPhrase", "partnerUserID"};

// The key's value in a copy of the whole document; a missing key reads as null, so every getter fails
// with the JSON library's type error for it.
nlohmann::json valueOf(const nlohmann::json& configuration, const char* key) {
    nlohmann::json copy = common::getConfigSection(configuration, "$");
    return copy[key];
}

template <typename T>
T read(const nlohmann::json& configuration, const char* key) {
    return valueOf(configuration, key).get<T>();
}

// Any JSON number cut towards zero, or a boolean as 0 or 1.
std::int32_t readSigned(const nlohmann::json& configuration, const char* key) {
    const nlohmann::json value = valueOf(configuration, key);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float())
        return static_cast<std::int32_t>(value.get<double>());
    return value.get<std::int32_t>();
}

std::uint64_t readUnsigned(const nlohmann::json& configuration, const char* key) {
    const nlohmann::json value = valueOf(configuration, key);
    if (value.is_number_float())
        return static_cast<std::uint64_t>(value.get<double>());
    return value.get<std::uint64_t>();
}

std::filesystem::path readPath(const nlohmann::json& configuration, const char* key) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(read<std::string>(configuration, key).c_str())));
}

std::string withForwardSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

namespace {
struct EnvironmentNames {
    std::string_view name;
    std::string_view title;
};
constexpr std::array<EnvironmentNames, 3> kEnvironmentNames{
    {{"kIntegration", "integration"}, {"kStaging", "staging"}, {"kProduction", "production"}}};

EnvironmentNames namesOf(Environment environment) {
    const auto index = static_cast<std::uint32_t>(environment);
    return index < kEnvironmentNames.size() ? kEnvironmentNames[index] : EnvironmentNames{};
}
}  // namespace

std::string_view environmentName(Environment environment) { return namesOf(environment).name; }
std::string_view environmentTitle(Environment environment) { return namesOf(environment).title; }

void AgentConfig::loadFromText(const std::string& text) {
    configuration_.merge_patch(nlohmann::json::parse(text, nullptr, true, false));
}

void AgentConfig::loadFromFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error(
            fmt::format("the configuration file {} is not a readable regular file", path.string()));
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize) {
        throw std::runtime_error(
            fmt::format("the configuration file {} is larger than {} bytes", path.string(), kMaxFileSize));
    }
    std::ifstream file(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    if (!file && !file.eof())
        throw std::runtime_error(fmt::format("the configuration file {} cannot be read", path.string()));
    loadFromText(text);
}

std::string AgentConfig::apiKey() const { return read<std::string>(configuration_, "apiKey"); }
std::string AgentConfig::brokerPubAddress() const { return read<std::string>(configuration_, "brokerPubAddress"); }
std::string AgentConfig::brokerSubAddress() const { return read<std::string>(configuration_, "brokerSubAddress"); }
std::string AgentConfig::cacheKey() const { return read<std::string>(configuration_, "cacheKey"); }
std::string AgentConfig::dbPassPhrase() const { return read<std::string>(configuration_, "dbPassPhrase"); }
std::string AgentConfig::partnerUserID() const { return read<std::string>(configuration_, "partnerUserID"); }
std::filesystem::path AgentConfig::cacheAssetsDBFileName() const {
    return readPath(configuration_, "cacheAssetsDBFileName");
}
std::filesystem::path AgentConfig::cacheHeavyAssetsDBFileName() const {
    return readPath(configuration_, "cacheHeavyAssetsDBFileName");
}
std::filesystem::path AgentConfig::cacheResourcesDBFileName() const {
    return readPath(configuration_, "cacheResourcesDBFileName");
}
std::filesystem::path AgentConfig::downloadPath() const { return readPath(configuration_, "downloadPath"); }
std::uint64_t AgentConfig::cacheItemMaxRAMSize() const { return readUnsigned(configuration_, "cacheItemMaxRAMSize"); }
std::uint64_t AgentConfig::numberOfRequestsThreads() const {
    return readUnsigned(configuration_, "numberOfRequestsThreads");
}
std::int32_t AgentConfig::cacheVersion() const { return readSigned(configuration_, "cacheVersion"); }
std::int32_t AgentConfig::downloadAssetTimeoutMillisecs() const {
    return readSigned(configuration_, "downloadAssetTimeoutMillisecs");
}
std::int32_t AgentConfig::cdsConnectionTimeoutMillisecs() const {
    return readSigned(configuration_, "cdsConnectionTimeoutMillisecs");
}
std::int32_t AgentConfig::cdsRequestTimeoutMillisecs() const {
    return readSigned(configuration_, "cdsRequestTimeoutMillisecs");
}

std::string AgentConfig::cdsHost() const {
    const auto& table = hostTable();
    const auto found = table.find(environment_);
    if (found == table.end())
        throw std::runtime_error(
            fmt::format("Failed to find a CDS host for environment: {}", environmentName(environment_)));
    return found->second;
}

std::vector<std::string> AgentConfig::missingSettings() const {
    const auto hostOrEmpty = [this] {
        try {
            return cdsHost();
        } catch (const std::runtime_error&) {
            return std::string();
        }
    };
    const std::pair<std::string, std::string> required[] = {
        {apiKey(), fmt::format("apiKey ({})", settings::kApiKey)},
        {partnerUserID(), fmt::format("partnerUserID ({})", settings::kPartnerUserId)},
        {hostOrEmpty(), settings::kServiceHost},
        {brokerPubAddress(), fmt::format("brokerPubAddress ({})", settings::kBrokerPubAddress)},
        {brokerSubAddress(), fmt::format("brokerSubAddress ({})", settings::kBrokerSubAddress)},
        {cacheKey(), "cacheKey"}};
    std::vector<std::string> missing;
    for (const auto& [value, name] : required) {
        if (value.empty())
            missing.push_back(name);
    }
    return missing;
}

bool AgentConfig::isValid() const { return missingSettings().empty(); }

std::string AgentConfig::maskedText() const {
    nlohmann::json masked = configuration_;
    if (masked.is_object()) {
        for (const char* key : kSecretKeys) {
            if (masked.contains(key))
                masked[key] = "***";
        }
    }
    return masked.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string defaultDownloadPath() {
    if (const char* path = std::getenv(settings::kDownloadPath))
        return withForwardSlashes(path);
    std::filesystem::path base;
    if (const auto local = environmentVariable("LOCALAPPDATA"); !local.empty()) {
        base = local;
    } else if (const auto cache = environmentVariable("XDG_CACHE_HOME"); !cache.empty()) {
        base = cache;
    } else {
        base = std::filesystem::path(environmentVariable("HOME")) / ".cache";
    }
    return withForwardSlashes((base / "KestraneV3" / "cache").string());
}

nlohmann::json buildDefaultConfig() {
    const auto orDefault = [](const char* variable, std::string_view fallback) {
        const auto value = environmentVariable(variable);
        return value.empty() ? std::string(fallback) : value;
    };
    return nlohmann::json{
        {"apiKey", environmentVariable(settings::kApiKey)},
        {"dbPassPhrase", environmentVariable(settings::kDbPassPhrase)},
        {"partnerUserID", environmentVariable(settings::kPartnerUserId)},
        {"downloadPath", defaultDownloadPath()},
        {"cacheAssetsDBFileName", "AssetCache01.dat"},
        {"cacheHeavyAssetsDBFileName", "HeavyAssetCache01.dat"},
        {"cacheResourcesDBFileName", "ResourceCache01.dat"},
        {"cacheItemMaxRAMSize", std::uint64_t{102400}},
        {"cacheVersion", std::int64_t{13}},
        {"cacheKey", ""},
        {"brokerPubAddress", orDefault(settings::kBrokerPubAddress, "tcp://127.0.0.1:6001")},
        {"brokerSubAddress", orDefault(settings::kBrokerSubAddress, "tcp://127.0.0.1:6000")},
        {"downloadAssetTimeoutMillisecs", std::int64_t{120000}},
        {"cdsConnectionTimeoutMillisecs", std::int64_t{3000}},
        {"cdsRequestTimeoutMillisecs", std::int64_t{10000}},
        {"numberOfRequestsThreads", std::uint64_t{0}},
    };
}

}  // namespace kestrane::cdsa
