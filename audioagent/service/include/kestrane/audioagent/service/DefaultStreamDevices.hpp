#pragma once

#include "kestrane/audioagent/AudioDevice.hpp"
#include "kestrane/audioagent/Error.hpp"

#include <cstdint>
#include <vector>

namespace kestrane::audioagent {

// The device ids a StartAudioStreaming would carry, in its order.
struct StreamDeviceIds {
    std::int32_t input = -1;
    std::int32_t virtualMicrophone = -1;
    std::int32_t monitor = -1;

    friend bool operator==(const StreamDeviceIds&, const StreamDeviceIds&) = default;
};

inline StreamDeviceIds idsOf(const StreamDevices& devices) {
    return {devices.input.id, devices.virtualMicrophone.id, devices.monitor.id};
}

// The sound server's default source into the virtual microphone, monitored on the default sink: what the
// agent streams with when told to start by itself. A default device that is part of the virtual
// microphone (its source or its sink's monitor as input, its sink as monitor) would feed the voice back
// into itself and is refused, as is a missing device; the Error's description says which.
Result<StreamDevices> chooseDefaultStreamDevices(const std::vector<AudioDevice>& devices);

}  // namespace kestrane::audioagent
