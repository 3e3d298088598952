#include "kestrane/audioagent/service/DefaultStreamDevices.hpp"

#include "kestrane/audioagent/VirtualAudioDevice.hpp"

#include <algorithm>
#include <optional>

namespace kestrane::audioagent {

namespace {

std::optional<AudioDevice> findFirst(const std::vector<AudioDevice>& devices, auto predicate) {
    const auto found = std::find_if(devices.begin(), devices.end(), predicate);
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

bool isPartOfTheVirtualMicrophone(const AudioDevice& device) {
    const std::string monitor = std::string(VirtualAudioDevice::sinkName) + ".monitor";
    return device.uniqueDeviceId == VirtualAudioDevice::sinkName ||
           device.uniqueDeviceId == VirtualAudioDevice::sourceName || device.uniqueDeviceId == monitor;
}

}  // namespace

Result<StreamDevices> chooseDefaultStreamDevices(const std::vector<AudioDevice>& devices) {
    const auto defaultOf = [&devices](AudioDeviceType type) {
        return findFirst(devices,
                         [type](const AudioDevice& device) { return device.type == type && device.isDefault; });
    };
    const auto input = defaultOf(AudioDeviceType::Input);
    const auto monitor = defaultOf(AudioDeviceType::Output);
    const auto virtualMicrophone = findFirst(devices, [](const AudioDevice& device) {
        return device.type == AudioDeviceType::Output && device.uniqueDeviceId == VirtualAudioDevice::sinkName;
    });
    if (!input)
        return Error(ErrorCode::DeviceOrStreamFailure, "The sound server has no default source");
    if (!monitor)
        return Error(ErrorCode::DeviceOrStreamFailure, "The sound server has no default sink");
    if (!virtualMicrophone)
        return Error(ErrorCode::DeviceOrStreamFailure, "The virtual microphone is missing");
    if (isPartOfTheVirtualMicrophone(*input)) {
        return Error(ErrorCode::DeviceOrStreamFailure,
                     "The default source is the virtual microphone itself: " + input->uniqueDeviceId);
    }
    if (isPartOfTheVirtualMicrophone(*monitor)) {
        return Error(ErrorCode::DeviceOrStreamFailure,
                     "The default sink is the virtual microphone itself: " + monitor->uniqueDeviceId);
    }
    return StreamDevices{*input, *virtualMicrophone, *monitor};
}

}  // namespace kestrane::audioagent
