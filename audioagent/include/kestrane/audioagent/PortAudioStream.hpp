#pragma once

#include "kestrane/audioagent/AudioStreamWatchdog.hpp"
#include "kestrane/audioagent/Error.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrane::audioagent {

// PortAudio for as long as the object lives (PortAudio counts its users).
class PortAudioLibrary {
public:
    PortAudioLibrary();  // throws std::runtime_error when PortAudio cannot start
    ~PortAudioLibrary();
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

// One side of a stream: a sound server device (its unique id) and the channels used on it.
struct StreamEndpoint {
    std::string deviceName;
    int channels = 1;
};

// A PortAudio stream of 32-bit float, non-interleaved blocks on ALSA's pulse device, opened directly on
// the chosen sound server devices, with the watchdog that notices when its callback stops arriving.
class PortAudioStream {
public:
    // Runs on the audio thread for every block; must not allocate, lock or wait. A side the stream
    // does not have is null.
    using BlockCallback = std::function<void(const float* const* input, float* const* output, std::size_t frames)>;

    struct Config {
        std::string name;  // for error texts: "main", "monitor"
        std::optional<StreamEndpoint> input;
        std::optional<StreamEndpoint> output;
        std::uint32_t sampleRate = 48000;
        std::size_t framesPerBuffer = 256;
        StreamWatchdogConfig watchdog;
    };

    // A PortAudio failure gives code 18, a device name the sound server cannot have code 2.
    static Result<std::unique_ptr<PortAudioStream>> open(const Config& config, BlockCallback callback,
                                                         AudioStreamWatchdog::Reaction watchdogReaction);
    ~PortAudioStream();

    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    // Starts PortAudio, then the watchdog.
    Result<void> start();
    // Stops the watchdog, then PortAudio (waits for the callback to finish). Not from the watchdog's
    // reaction.
    void stop();
    // Stops the watchdog without waiting for it.
    void wakeWaiters() { watchdog_.stop(); }
    bool isActive() const;

private:
    PortAudioStream(Config config, BlockCallback callback, AudioStreamWatchdog::Reaction watchdogReaction);
    static int paCallback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                          unsigned long statusFlags, void* self);

    const Config config_;
    const BlockCallback callback_;
    std::atomic<std::int64_t> heartbeat_;
    AudioStreamWatchdog watchdog_;
    void* stream_ = nullptr;
};

}  // namespace kestrane::audioagent
