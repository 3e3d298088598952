#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace kestrane::audioagent {

struct PulseAudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request made while there is no sound server to ask: not up yet, or gone and not back.
struct NoSoundServer : PulseAudioError {
    using PulseAudioError::PulseAudioError;
};

// A change the sound server announces; facility Server with kind Remove: the connection was lost; with
// kind New: the connection is up again (every device the server now has is new to its listeners).
struct SoundServerEvent {
    enum class Facility { Sink, Source, SinkInput, SourceOutput, Server, Other };
    enum class Kind { New, Change, Remove };

    Facility facility = Facility::Other;
    Kind kind = Kind::Change;
    std::uint32_t index = 0;
};

// One client connection to the PulseAudio (or PipeWire) server named by the environment, with a thread
// of its own that serves it. Operations are started and awaited while holding the connection's Lock.
// When the server goes away, the connection tries again every reconnectPeriod until the server is back
// (a restarted server, or one that was not up yet, also at the start): context() is then a new context,
// and what belonged to the old one (streams, modules loaded, indexes) is gone. Meanwhile every operation
// fails at once. Listeners hear of each connection made after the start as an event of facility Server.
class PulseAudioConnection {
public:
    static constexpr int reconnectPeriodMs = 250;
    static constexpr int moduleUnloadTimeoutMs = 2000;

    // Without a server to reach it keeps trying. Throws PulseAudioError only when libpulse cannot run.
    explicit PulseAudioConnection(const std::string& clientName);
    ~PulseAudioConnection();

    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseAudioConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the Lock held: the current context (it changes when the connection is made again).
    pa_context* context() const { return context_; }
    // With the Lock held: the main loop's interface (to free a timer made on the context).
    pa_mainloop_api* mainLoopApi() const;
    // With the Lock held: whether the server answers now.
    bool isConnected() const { return wasReady_; }

    // With the Lock held: waits until the operation has finished (its callbacks have run) and releases
    // it. Throws PulseAudioError for a null operation (it could not be started) or a lost connection,
    // NoSoundServer when there was no connection to start it on.
    void await(pa_operation* operation);
    // With the Lock held: unloads the module and returns once it is gone from the server (or after
    // moduleUnloadTimeoutMs), so that what follows finds its devices gone and their names free. False when
    // the server refuses (no such module). Throws PulseAudioError like await.
    bool unloadModule(std::uint32_t module);
    // With the Lock held: sleeps until the connection's thread wakes waiters (a change of the connection's
    // state, or a callback of the caller's that calls wakeWaiters).
    void wait();
    // On the connection's thread (in a callback): wakes the threads in wait.
    void wakeWaiters();
    // With the Lock held: runs the task on the connection's thread and waits until it has run.
    void runOnConnectionThread(const std::function<void()>& task);
    // Text of the connection's last error.
    std::string lastError() const;
    // The steady clock's millisecond at which a stream of this connection last heard from the server (its
    // audio, a request for audio, an answer). Stamped on the connection's thread, read from any.
    std::atomic<std::int64_t>& serverHeardMs() { return serverHeardMs_; }

    // Listeners run on the connection's thread, in no particular order. They must not wait for the
    // connection (no Lock, no await), but may start operations whose callbacks do the work. Add and
    // remove them from other threads only.
    using EventListener = std::function<void(const SoundServerEvent&)>;
    int addEventListener(EventListener listener);
    void removeEventListener(int token);

private:
    static void dispatchEvent(pa_context* context, int type, std::uint32_t index, void* self);
    static void onStateChanged(pa_context* context, void* self);
    void dispatch(const SoundServerEvent& event);
    pa_context* newContext();
    // On the connection's thread: the next attempt to reach the server after reconnectPeriodMs.
    void scheduleReconnect();
    void reconnect();
    void onReconnected();

    const std::string clientName_;
    bool wasReady_ = false;
    bool everConnected_ = false;
    bool reconnecting_ = false;
    pa_time_event* reconnectTimer_ = nullptr;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::map<int, EventListener> listeners_;
    int nextToken_ = 0;
    std::atomic<std::int64_t> serverHeardMs_{0};
};

}  // namespace kestrane::audioagent
