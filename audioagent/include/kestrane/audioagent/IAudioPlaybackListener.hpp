#pragma once

#include "kestrane/audioagent/AudioDevice.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/StreamXruns.hpp"

#include <optional>

namespace kestrane::audioagent {

// Told when the streams start, fail to start or stop (the agent's event notifier).
class IAudioPlaybackListener {
public:
    virtual ~IAudioPlaybackListener() = default;
    virtual void onStreamingStarted(const StreamDevices& devices) = 0;
    virtual void onStreamingFailed(const Error& error, const std::optional<StreamDevices>& devices) = 0;
    // For reason DeviceDisconnected, the device that went away is marked inactive.
    virtual void onStreamingStopped(StreamFinishedReason reason, const std::optional<StreamDevices>& devices) = 0;
    // The streams' underruns or overruns grew: the totals since the playback engine was made.
    virtual void onStreamXruns(const StreamXruns& totals) { (void)totals; }
};

}  // namespace kestrane::audioagent
