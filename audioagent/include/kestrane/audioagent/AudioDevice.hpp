#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::audioagent {

enum class AudioDeviceType : std::int32_t { Input = 0, Output = 1 };

// One capture (input) or playback (output) device of the sound server.
struct AudioDevice {
    std::string name;            // what users see
    std::int32_t id = -1;        // stays the same while the device stays
    std::string uniqueDeviceId;  // the sound server's name of the device
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    std::uint32_t defaultSampleRate = 0;
    std::vector<std::uint32_t> supportedSampleRates;
    bool isDefault = false;
    bool isBluetooth = false;
    AudioDeviceType type = AudioDeviceType::Input;
    bool active = true;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The devices chosen for streaming.
struct StreamDevices {
    AudioDevice input;
    AudioDevice virtualMicrophone;
    AudioDevice monitor;

    friend bool operator==(const StreamDevices&, const StreamDevices&) = default;
};

enum class StreamFinishedReason : std::int32_t {
    StoppedOnRequest = 0,
    DeviceDisconnected = 1,  // the input, the monitor or the virtual microphone went away
    WatchdogTriggered = 2,   // a stream stopped calling back
};

}  // namespace kestrane::audioagent
