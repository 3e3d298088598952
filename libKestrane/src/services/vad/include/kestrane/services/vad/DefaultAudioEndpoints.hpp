#pragma once

#include <string>

namespace kestrane {

// The default capture endpoint of each role, by the sound server's device name. The sound server keeps one
// default source for every role, so a reading gives the same name twice; setting applies them in turn, the
// multimedia one last.
struct DefaultMicrophoneIds {
    std::string communicationsId;
    std::string multimediaId;
};

// The sound server's default endpoints and the virtual microphone's devices in it. Each function opens its
// own connection for the span of the call (never starting a server) and bounds every wait on it. A failing
// step is logged as "Failed to <step> (error code '<PulseAudio error>')", sent to crash reporting under the
// function's context and thrown as std::runtime_error with that text.

// Context "VAD - get current default microphone"; fails at "get default communications device" when the
// server has no default source.
DefaultMicrophoneIds getDefaultMicrophone();

// Context "VAD - set device as default"; an empty or unknown id fails its step. Returns true.
bool setDefaultDevice(const DefaultMicrophoneIds& ids);

// Context "VAD - set as default": the virtual microphone becomes the default source for both roles.
void setVirtualDeviceAsDefault();

// Context "VAD - toggle visibility: <visible>". PulseAudio lists every device it has and knows no hidden
// ones: the audio agent makes the virtual devices when it starts and removes them when it ends, which is what
// showing and hiding do elsewhere. What is left to do here is to find both, the source and then the sink,
// and fail at the step of the first one missing.
void setVirtualDeviceVisibility(bool visible);

// Whether the sound server that hosts the virtual microphone answers: without it the microphone cannot be
// made, as elsewhere without its driver.
bool isVirtualAudioDriverInstalled();

}  // namespace kestrane
