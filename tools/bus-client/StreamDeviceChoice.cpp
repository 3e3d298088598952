/*
 * Picks the three devices a stream needs from a JSON device list: the source, the audio agent's
 * virtual microphone and the sink to monitor on. Each is looked up with find, and the first one
 * missing ends the choice with a message for the user in place of the ids.
 */
#include "StreamDeviceChoice.hpp"

#include <charconv>

namespace kestrane::tools {

namespace {

// The sink the audio agent creates for its virtual microphone (the agent's VirtualAudioDevice::sinkName).
constexpr std::string_view kVirtualMicrophoneSink = "kestrane_virtual_microphone";

// Text that is a whole number is compared with the id alone: "12" means id 12, never a device
// named "12". "12abc", or a number too large for 32 bits, is compared with the names.
bool named(const nlohmann::json& device, const std::string& wanted) {
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), id);
    if (error == std::errc() && end == wanted.data() + wanted.size())
        return device.value("id", -1) == id;
    return device.value("uniqueDeviceId", "") == wanted || device.value("deviceName", "") == wanted;
}

// The first device of that type the predicate accepts.
template <class Predicate>
const nlohmann::json* find(const nlohmann::json& devices, std::string_view type, Predicate accepts) {
    if (!devices.is_array())
        return nullptr;
    for (const auto& device : devices) {
        if (device.is_object() && device.value("type", "") == type && accepts(device))
            return &device;
    }
    return nullptr;
}

}  // namespace

// The pointers from find lead into devices, so only the ids are returned.
std::variant<StreamDeviceChoice, std::string> chooseStreamDevices(const nlohmann::json& devices,
                                                                  const std::string& input,
                                                                  const std::optional<std::string>& monitor) {
    const auto* source =
        find(devices, "input", [&input](const nlohmann::json& device) { return named(device, input); });
    if (!source)
        return "No source (input device) with the id or name " + input + "; getAudioDevices lists them";
    // Without a monitor, the first output marked as default is taken.
    const auto* sink = find(devices, "output", [&monitor](const nlohmann::json& device) {
        return monitor ? named(device, *monitor) : device.value("defaultDevice", false);
    });
    if (!sink)
        return monitor ? "No sink (output device) with the id or name " + *monitor
                       : std::string("The sound server has no default sink");
    // Looked up among the outputs because it is a sink: what is played into it is what the
    // microphone delivers.
    const auto* virtualMicrophone = find(devices, "output", [](const nlohmann::json& device) {
        return device.value("uniqueDeviceId", "") == kVirtualMicrophoneSink;
    });
    if (!virtualMicrophone)
        return std::string("The audio agent's virtual microphone is not among the devices");
    return StreamDeviceChoice{source->value("id", -1), virtualMicrophone->value("id", -1), sink->value("id", -1)};
}

}  // namespace kestrane::tools
