#pragma once

#include "kestrane/audioagent/service/AudioAgentConfig.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kestrane::audioagent {

// The audio agent: joins the bus, streams through the engine into the virtual microphone and answers the
// bus commands. Its parts are created in order: bus reactor, audio-session subsystem, virtual microphone,
// processing engine, playback engine (which streams through the processing engine), event notifier,
// message sender, content provider, session metrics, auth token provider. Shutting down reports the
// session metrics: the recording clients' sessions end, and the voice in use is reported last.
class ZeroMQAudioAgentImpl {
public:
    // Throws std::runtime_error when the sound server or the engine cannot be reached.
    explicit ZeroMQAudioAgentImpl(AudioAgentConfig config);
    ~ZeroMQAudioAgentImpl();  // stops streaming and leaves the bus

    ZeroMQAudioAgentImpl(const ZeroMQAudioAgentImpl&) = delete;
    ZeroMQAudioAgentImpl& operator=(const ZeroMQAudioAgentImpl&) = delete;

    // Registers the handlers and joins the bus.
    void start();
    // Blocks until a Shutdown command for this agent arrives or requestShutdown() is called.
    void waitForShutdown();
    // Any thread, also a signal-watching one.
    void requestShutdown();

    // 0 until the broker has answered the handshake.
    std::uint32_t sourceId() const;
    std::string virtualMicrophoneName() const;
    // Whether the agent ends because its sound server came after its start with the virtual microphone another
    // run that lives feeds (it then asks itself to shut down).
    bool endsForAnotherRunsVirtualMicrophone() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace kestrane::audioagent
