#pragma once

#include "kestrane/audioagent/AudioStreamWatchdog.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace kestrane::audioagent {

// What the agent needs from outside: the broker's two addresses, the content key, the content
// time-out and whether it streams on its own from the start. The key is a secret: it is never logged. The stream
// watchdog (how long the virtual microphone's or the headphones' stream may stall before it is stopped) is not read
// from outside.
struct AudioAgentConfig {
    static constexpr std::string_view defaultSubscribeAddress = "tcp://127.0.0.1:6001";  // the broker's XPUB side
    static constexpr std::string_view defaultPublishAddress = "tcp://127.0.0.1:6000";    // the broker's XSUB side

    std::string subscribeAddress{defaultSubscribeAddress};
    std::string publishAddress{defaultPublishAddress};
    std::string contentApiKey;
    std::chrono::milliseconds contentTimeout{std::chrono::seconds(30)};
    StreamWatchdogConfig streamWatchdog;
    // What the sound server buffers for each playback stream; none: the streams' own default.
    std::optional<std::chrono::milliseconds> streamLatency;
    // Streams the default source into the virtual microphone and the default sink as soon as the agent
    // starts, as if a StartAudioStreaming had chosen them; off by default, where the desktop program chooses.
    bool streamOnStart = false;
};

// The built-in configuration overlaid by the configuration file ($XDG_CONFIG_HOME/kestrane/audioagent.json,
// JSON members "brokerPubAddress", "brokerSubAddress", "CDSApiKey", "contentTimeoutMs") and then by the
// environment (KESTRANE_BROKER_PUB_ADDRESS, KESTRANE_BROKER_SUB_ADDRESS, KESTRANE_CDS_API_KEY,
// KESTRANE_CONTENT_TIMEOUT_MS). The stream latency comes from the member "streamLatencyMs" or
// KESTRANE_STREAM_LATENCY_MS, streaming on start from "streamOnStart" or KESTRANE_STREAM_ON_START (1 or 0).
// Throws std::runtime_error for a malformed file or value.
AudioAgentConfig loadAudioAgentConfig(const std::map<std::string, std::string>& environment);

}  // namespace kestrane::audioagent
