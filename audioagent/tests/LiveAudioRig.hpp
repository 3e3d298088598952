#pragma once

#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrane::audioagent {

// A private sound server with what a live stream needs, all at low latency as sound cards run: a
// "microphone" sink whose monitor stands in for a microphone (play into the sink, and the stream hears
// it), the virtual microphone, and "headphones" at 48 kHz for the monitor stream (so the monitor output
// is resampled). Programs recording from the virtual microphone record "<virtualDevice.monitorSourceName()>".
struct LiveAudioRig {
    static constexpr const char* microphoneSink = "microphone";
    static constexpr const char* headphonesSink = "headphones";

    explicit LiveAudioRig(kestrane::testing::SoundServerKind kind = kestrane::testing::SoundServerKind::PulseAudio)
        : server({}, {}, kind),
          microphoneModule(server.loadNullSink(microphoneSink)),
          headphonesModule(server.loadNullSink(headphonesSink, "rate=48000")) {
        server.keepAtLowLatency({microphoneSink, headphonesSink});
    }

    // The device id the enumerator gives the device of this server name ("microphone.monitor").
    std::int32_t idOf(const std::string& uniqueId) {
        for (const auto& device : enumerator.devices()) {
            if (device.uniqueDeviceId == uniqueId) {
                return device.id;
            }
        }
        throw std::runtime_error("no device " + uniqueId);
    }
    // The monitor source of one of this server's sinks. Built in one string: GCC 12 warns falsely
    // (-Warray-bounds) when a temporary string is moved into the result of `+`.
    static std::string monitorOf(const char* sink) {
        std::string monitor(sink);
        monitor += ".monitor";
        return monitor;
    }
    std::int32_t microphoneId() { return idOf(monitorOf(microphoneSink)); }
    std::int32_t virtualMicrophoneId() { return idOf(std::string(VirtualAudioDevice::sinkName)); }
    std::int32_t headphonesId() { return idOf(headphonesSink); }

    kestrane::testing::PrivatePulseAudio server;
    int microphoneModule;
    int headphonesModule;
    PulseAudioConnection connection{"live audio rig"};
    AudioSessionSubsystem sessions;
    VirtualAudioDevice virtualDevice{connection, sessions};
    AudioDeviceEnumerator enumerator{connection};
};

}  // namespace kestrane::audioagent
