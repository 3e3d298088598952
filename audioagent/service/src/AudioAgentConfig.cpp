#include "kestrane/audioagent/service/AudioAgentConfig.hpp"

#include "kestrane/json/Json.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestrane::audioagent {

namespace {

std::optional<std::string> lookup(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> configFile(const std::map<std::string, std::string>& environment) {
    if (const auto config = lookup(environment, "XDG_CONFIG_HOME"))
        return std::filesystem::path(*config) / "kestrane" / "audioagent.json";
    if (const auto home = lookup(environment, "HOME"))
        return std::filesystem::path(*home) / ".config" / "kestrane" / "audioagent.json";
    return std::nullopt;
}

std::chrono::milliseconds parseTimeout(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw std::runtime_error("The content time-out must be a positive number of milliseconds");
    }
    return std::chrono::milliseconds(value);
}

// The capture side hands over 256-frame blocks (5.3 ms at 48 kHz, 5.8 ms at 44.1 kHz): a playback buffer
// below about three of them runs dry at every late wake-up (at 10 ms the agent had 29 underruns a minute
// where a bare client had 2), so the shortest setting leaves room for two blocks of jitter. Beyond half a
// second nobody can talk through it.
constexpr long long shortestStreamLatencyMs = 20;
constexpr long long longestStreamLatencyMs = 500;

std::chrono::milliseconds parseStreamLatency(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < shortestStreamLatencyMs ||
        value > longestStreamLatencyMs) {
        throw std::runtime_error("The stream latency must be " + std::to_string(shortestStreamLatencyMs) + " to " +
                                 std::to_string(longestStreamLatencyMs) + " milliseconds");
    }
    return std::chrono::milliseconds(value);
}

bool parseSwitch(std::string_view text) {
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    throw std::runtime_error("KESTRANE_STREAM_ON_START must be 1 or 0");
}

void applyFile(AudioAgentConfig& config, const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file)
        return;
    const auto json = nlohmann::json::parse(file, nullptr, false);
    if (!json.is_object())
        throw std::runtime_error("The audio agent's configuration file is not a JSON object: " + path.string());
    const auto text = [&json](const char* key, std::string& target) {
        if (!json.contains(key))
            return;
        if (!json[key].is_string())
            throw std::runtime_error(std::string("The configuration member ") + key + " must be a text");
        target = json[key].get<std::string>();
    };
    text("brokerPubAddress", config.subscribeAddress);
    text("brokerSubAddress", config.publishAddress);
    text("CDSApiKey", config.contentApiKey);
    if (json.contains("contentTimeoutMs")) {
        if (!json["contentTimeoutMs"].is_number_unsigned())
            throw std::runtime_error("contentTimeoutMs must be a positive number");
        config.contentTimeout = parseTimeout(std::to_string(json["contentTimeoutMs"].get<std::uint64_t>()));
    }
    if (json.contains("streamLatencyMs")) {
        if (!json["streamLatencyMs"].is_number_integer())
            throw std::runtime_error("streamLatencyMs must be a whole number");
        config.streamLatency = parseStreamLatency(std::to_string(json["streamLatencyMs"].get<std::int64_t>()));
    }
    if (json.contains("streamOnStart")) {
        if (!json["streamOnStart"].is_boolean())
            throw std::runtime_error("streamOnStart must be true or false");
        config.streamOnStart = json["streamOnStart"].get<bool>();
    }
}

}  // namespace

AudioAgentConfig loadAudioAgentConfig(const std::map<std::string, std::string>& environment) {
    AudioAgentConfig config;
    if (const auto path = configFile(environment))
        applyFile(config, *path);
    if (const auto value = lookup(environment, "KESTRANE_BROKER_PUB_ADDRESS"))
        config.subscribeAddress = *value;
    if (const auto value = lookup(environment, "KESTRANE_BROKER_SUB_ADDRESS"))
        config.publishAddress = *value;
    if (const auto value = lookup(environment, "KESTRANE_CDS_API_KEY"))
        config.contentApiKey = *value;
    if (const auto value = lookup(environment, "KESTRANE_CONTENT_TIMEOUT_MS"))
        config.contentTimeout = parseTimeout(*value);
    if (const auto value = lookup(environment, "KESTRANE_STREAM_LATENCY_MS"))
        config.streamLatency = parseStreamLatency(*value);
    if (const auto value = lookup(environment, "KESTRANE_STREAM_ON_START"))
        config.streamOnStart = parseSwitch(*value);
    return config;
}

}  // namespace kestrane::audioagent
