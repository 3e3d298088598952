/*
 * Turns the sound server's sources and sinks into one list of audio devices. Three PulseAudio
 * queries run one after another under the connection's lock, and their callbacks fill a Listing on
 * the caller's stack. Only then are the defaults marked, by comparing names. Nothing is cached, so
 * each lookup by id asks the server again.
 */
#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"

#include <algorithm>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <string>

namespace kestrane::audioagent {

namespace {

// What the callbacks gather. They get it as a void pointer, so it has to outlive the three
// queries.
struct Listing {
    std::vector<AudioDevice> devices;
    std::string defaultSink;
    std::string defaultSource;
};

// The property is missing on some devices, for which PulseAudio returns null; those count as not
// Bluetooth.
bool isBluetooth(const pa_proplist* properties) {
    const char* bus = pa_proplist_gets(properties, PA_PROP_DEVICE_BUS);
    return bus != nullptr && std::strcmp(bus, "bluetooth") == 0;
}

// Info is pa_sink_info or pa_source_info, which share these members.
template <class Info>
AudioDevice toDevice(const Info& info, AudioDeviceType type) {
    AudioDevice device;
    device.name = info.description != nullptr ? info.description : info.name;
    device.id = audioDeviceId(type, info.index);
    device.uniqueDeviceId = info.name;
    (type == AudioDeviceType::Input ? device.inputChannels : device.outputChannels) = info.channel_map.channels;
    device.defaultSampleRate = info.sample_spec.rate;
    device.supportedSampleRates = {info.sample_spec.rate};
    device.isBluetooth = isBluetooth(info.proplist);
    device.type = type;
    // An unplugged port (headphones pulled out) leaves the device listed but unusable.
    device.active = info.active_port == nullptr || info.active_port->available != PA_PORT_AVAILABLE_NO;
    return device;
}

template <class Info>
void collect(const Info* info, int endOfList, void* listing, AudioDeviceType type) {
    // PulseAudio ends a list with an extra call that carries no device, its flag positive at the
    // end and negative on failure. Neither adds an entry.
    if (endOfList == 0 && info != nullptr) {
        static_cast<Listing*>(listing)->devices.push_back(toDevice(*info, type));
    }
}

}  // namespace

// The server numbers sources and sinks separately, so an index alone can mean two devices. The
// type goes into the low bit: index 5 gives 10 for a type numbered 0 and 11 for one numbered 1.
std::int32_t audioDeviceId(AudioDeviceType type, std::uint32_t serverIndex) {
    return static_cast<std::int32_t>((serverIndex << 1) | static_cast<std::uint32_t>(type));
}

std::vector<AudioDevice> AudioDeviceEnumerator::devices() {
    Listing listing;
    {
        PulseAudioConnection::Lock lock(connection_);
        pa_context* context = connection_.context();
        connection_.await(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* self) {
                auto& listing = *static_cast<Listing*>(self);
                // Either default name can be null, from which a std::string must not be built.
                listing.defaultSink = info->default_sink_name ? info->default_sink_name : "";
                listing.defaultSource = info->default_source_name ? info->default_source_name : "";
            },
            &listing));
        connection_.await(pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int endOfList, void* self) {
                collect(info, endOfList, self, AudioDeviceType::Input);
            },
            &listing));
        connection_.await(pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int endOfList, void* self) {
                collect(info, endOfList, self, AudioDeviceType::Output);
            },
            &listing));
    }
    for (auto& device : listing.devices) {
        const auto& defaultName = device.type == AudioDeviceType::Input ? listing.defaultSource : listing.defaultSink;
        // The server gives its defaults by name, not by index, hence the comparison with
        // uniqueDeviceId. Inputs and outputs are each held against their own default.
        device.isDefault = device.uniqueDeviceId == defaultName;
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole vector
    // would be copied.
    return std::move(listing.devices);
}

std::optional<AudioDevice> AudioDeviceEnumerator::findDevice(std::int32_t id) {
    auto all = devices();
    const auto found =
        std::find_if(all.begin(), all.end(), [id](const AudioDevice& device) { return device.id == id; });
    if (found == all.end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

}  // namespace kestrane::audioagent
