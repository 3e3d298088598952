#pragma once

#include "kestrane/audioagent/Error.hpp"

#include <functional>
#include <mutex>
#include <string_view>

namespace kestrane::audioagent {

class AudioProcessingEngine;
class AudioSessionMetricsTracker;
class EventMessagesNotifier;
struct AudioDeviceSettings;

enum class EngineSwitch { voiceChanger, hearMyself, backgroundSounds, muteMic };

// The four on/off states of the engine that the agent owns: the voice changer (the engine's bypass, off
// while bypassed), hear myself (the monitor plays the voice), the background sounds (the sounds a voice plays
// beneath itself) and the microphone mute. Every change, whoever asked for it, is told on the bus with
// the switch's event, also when the state stays as it was; the voice changer's and hear myself's events
// carry the session metrics of the switch as well.
class EngineSwitches {
public:
    struct Parts {
        AudioProcessingEngine& processing;
        AudioDeviceSettings& devices;
        AudioSessionMetricsTracker& metrics;
        EventMessagesNotifier& notifier;
        std::function<bool()> audioSessionActive;  // a program records from the virtual microphone
    };

    explicit EngineSwitches(Parts parts) : parts_(std::move(parts)) {}

    Result<bool> state(EngineSwitch which);
    // Applies the state, then publishes the event.
    Result<void> set(EngineSwitch which, bool on);

    // The event that tells a change: "voiceChangerStateChanged" and the like.
    static std::string_view eventType(EngineSwitch which);

private:
    Result<void> apply(EngineSwitch which, bool on);

    Parts parts_;
    // One change at a time, so the events go out in the order the states were set.
    std::mutex changing_;
};

}  // namespace kestrane::audioagent
