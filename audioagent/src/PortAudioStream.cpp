#include "kestrane/audioagent/PortAudioStream.hpp"

#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <stdexcept>

namespace kestrane::audioagent {

namespace {

// The sound server's device names are made of these; anything else could change the meaning of the ALSA
// device text the name is put into.
bool isServerDeviceName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// ALSA's pulse device takes the sound server device as an argument, so each side of a stream is opened on
// its own device: nothing ever plays on or records from the server's default device in between.
struct AlsaSide {
    std::string deviceText;
    PaAlsaStreamInfo info{};
    PaStreamParameters parameters{};

    AlsaSide(const StreamEndpoint& endpoint, double latency)
        : deviceText("pulse:DEVICE=" + endpoint.deviceName) {
        PaAlsa_InitializeStreamInfo(&info);
        info.deviceString = deviceText.c_str();
        parameters.device = paUseHostApiSpecificDeviceSpecification;
        parameters.channelCount = endpoint.channels;
        parameters.sampleFormat = paFloat32 | paNonInterleaved;
        parameters.suggestedLatency = latency;
        parameters.hostApiSpecificStreamInfo = &info;
    }
};

// Below about 50 ms the pulse device of ALSA starts late and stalls now and then on a busy machine.
constexpr double suggestedLatencySeconds = 0.05;
constexpr int startAttempts = 3;

}  // namespace

PortAudioLibrary::PortAudioLibrary() {
    if (const PaError error = Pa_Initialize(); error != paNoError) {
        throw std::runtime_error("Can't initialize PortAudio: " + describePaError(error));
    }
}

PortAudioLibrary::~PortAudioLibrary() {
    Pa_Terminate();
}

PortAudioStream::PortAudioStream(Config config, BlockCallback callback, AudioStreamWatchdog::Reaction watchdogReaction)
    : config_(std::move(config)),
      callback_(std::move(callback)),
      heartbeat_(steadyNowMs()),
      watchdog_(heartbeat_, config_.watchdog, std::move(watchdogReaction)) {}

Result<std::unique_ptr<PortAudioStream>> PortAudioStream::open(const Config& config, BlockCallback callback,
                                                               AudioStreamWatchdog::Reaction watchdogReaction) {
    for (const auto* endpoint : {&config.input, &config.output}) {
        if (*endpoint && !isServerDeviceName((*endpoint)->deviceName)) {
            return Error(ErrorCode::DeviceOrStreamFailure,
                         fmt::format("Can't open the {} audio stream: unusable device name \"{}\"", config.name,
                                     (*endpoint)->deviceName));
        }
    }
    std::unique_ptr<PortAudioStream> stream(new PortAudioStream(config, std::move(callback), std::move(watchdogReaction)));
    std::optional<AlsaSide> input;
    std::optional<AlsaSide> output;
    if (config.input) {
        input.emplace(*config.input, suggestedLatencySeconds);
    }
    if (config.output) {
        output.emplace(*config.output, suggestedLatencySeconds);
    }
    PaStream* paStream = nullptr;
    const PaError error = Pa_OpenStream(
        &paStream, input ? &input->parameters : nullptr, output ? &output->parameters : nullptr, config.sampleRate,
        config.framesPerBuffer, paNoFlag,
        [](const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
           PaStreamCallbackFlags flags, void* self) { return paCallback(in, out, frames, time, flags, self); },
        stream.get());
    if (auto failure = formatPaError(error, fmt::format("Can't open the {} audio stream", config.name))) {
        return *failure;
    }
    stream->stream_ = paStream;
    return stream;
}

PortAudioStream::~PortAudioStream() {
    wakeWaiters();
    if (stream_ != nullptr) {
        Pa_CloseStream(stream_);  // stops it first when it still runs
    }
}

Result<void> PortAudioStream::start() {
    // The ALSA host gives its callback thread one second to start the device; on a busy machine the pulse
    // device can take longer, and a second try then usually succeeds.
    PaError error = paTimedOut;
    for (int attempt = 0; attempt < startAttempts && error == paTimedOut; ++attempt) {
        error = Pa_StartStream(stream_);
    }
    if (auto failure = formatPaError(error, fmt::format("Can't start the {} audio stream", config_.name))) {
        return *failure;
    }
    watchdog_.start();
    return {};
}

void PortAudioStream::stop() {
    wakeWaiters();
    if (Pa_IsStreamStopped(stream_) == 0) {
        Pa_StopStream(stream_);
    }
}

bool PortAudioStream::isActive() const {
    return Pa_IsStreamActive(stream_) == 1;
}

int PortAudioStream::paCallback(const void* input, void* output, unsigned long frames, const void*, unsigned long,
                                void* self) {
    auto& stream = *static_cast<PortAudioStream*>(self);
    stream.heartbeat_.exchange(steadyNowMs());
    stream.callback_(static_cast<const float* const*>(input), static_cast<float* const*>(output), frames);
    return paContinue;
}

}  // namespace kestrane::audioagent
