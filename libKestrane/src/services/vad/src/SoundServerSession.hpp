#pragma once

#include <chrono>
#include <functional>
#include <string>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

namespace kestrane {

// A connection to the sound server for the span of one call, its main loop run on the calling thread. Every
// wait is bounded by waitBound, so a server that stops answering fails the call instead of holding the
// caller (the main thread). A server is never started for it. Each operation gives 0 or a PulseAudio error
// code (PA_ERR_TIMEOUT for a wait that ran out).
class SoundServerSession {
public:
    static constexpr std::chrono::seconds waitBound{5};

    enum class DeviceKind { Sink, Source };

    SoundServerSession();
    ~SoundServerSession();

    SoundServerSession(const SoundServerSession&) = delete;
    SoundServerSession& operator=(const SoundServerSession&) = delete;

    int connect();
    // PA_ERR_NOENTITY when the server has no default source.
    int defaultSourceName(std::string& name);
    // PA_ERR_NOENTITY for an empty or unknown name.
    int setDefaultSource(const std::string& name);
    // 0 when the device is there, PA_ERR_NOENTITY when it is not.
    int findDevice(DeviceKind kind, const std::string& name);

private:
    bool runUntil(const std::function<bool()>& done);
    // Waits until the operation ends and releases it.
    int await(pa_operation* operation);
    int contextError() const;

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace kestrane
