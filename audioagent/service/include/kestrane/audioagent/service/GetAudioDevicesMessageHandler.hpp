#pragma once

#include "kestrane/audioagent/service/AgentMessageHandler.hpp"

namespace kestrane::audioagent {

class AudioDeviceEnumerator;

// "getAudioDevices": answers with the sound server's devices, {"devices": [...]}, each in the JSON form
// of the stream events; the ids are those StartAudioStreaming takes. Without a sound server the answer is
// an error; the desktop asks again every half second until the server is there, so that is said once in
// the log, not once an answer.
class GetAudioDevicesMessageHandler final : public AgentMessageHandler {
public:
    explicit GetAudioDevicesMessageHandler(AudioDeviceEnumerator& enumerator)
        : AgentMessageHandler("getAudioDevices"), enumerator_(enumerator) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;

    AudioDeviceEnumerator& enumerator_;
    bool toldNoServer_ = false;  // controller thread
};

}  // namespace kestrane::audioagent
