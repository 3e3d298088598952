#pragma once

#include "kestrane/audioagent/AudioDevice.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane::audioagent {

// A device's id: the sound server's index of the source (input) or sink (output), which it keeps while
// the device stays and does not soon give to another, with the type in the lowest bit.
std::int32_t audioDeviceId(AudioDeviceType type, std::uint32_t serverIndex);

// The sound server's sources (inputs, monitors of sinks included) and sinks (outputs).
class AudioDeviceEnumerator {
public:
    explicit AudioDeviceEnumerator(PulseAudioConnection& connection) : connection_(connection) {}

    // Inputs first, then outputs, each in the server's order. Throws PulseAudioError.
    std::vector<AudioDevice> devices();
    std::optional<AudioDevice> findDevice(std::int32_t id);

private:
    PulseAudioConnection& connection_;
};

}  // namespace kestrane::audioagent
