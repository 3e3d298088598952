#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <chrono>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace {

constexpr const char* connectionLogTag = "PulseAudioConnection";
constexpr auto subscribedEvents =
    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                        PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

SoundServerEvent toEvent(int type, std::uint32_t index) {
    SoundServerEvent event;
    event.index = index;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SINK: event.facility = SoundServerEvent::Facility::Sink; break;
        case PA_SUBSCRIPTION_EVENT_SOURCE: event.facility = SoundServerEvent::Facility::Source; break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT: event.facility = SoundServerEvent::Facility::SinkInput; break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT: event.facility = SoundServerEvent::Facility::SourceOutput; break;
        default: break;
    }
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW: event.kind = SoundServerEvent::Kind::New; break;
        case PA_SUBSCRIPTION_EVENT_REMOVE: event.kind = SoundServerEvent::Kind::Remove; break;
        default: break;
    }
    return event;
}

}  // namespace

PulseAudioConnection::Lock::Lock(PulseAudioConnection& connection) : loop_(connection.loop_) {
    pa_threaded_mainloop_lock(loop_);
}

PulseAudioConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

PulseAudioConnection::PulseAudioConnection(const std::string& clientName) : clientName_(clientName) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        throw PulseAudioError("Can't create the PulseAudio main loop");
    }
    context_ = newContext();

    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        throw PulseAudioError("Can't start the PulseAudio main loop");
    }
    bool ready = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        ready = PA_CONTEXT_IS_GOOD(state);
        if (ready) {
            pa_threaded_mainloop_wait(loop_);
        }
    }
    if (ready) {
        if (pa_operation* subscription = pa_context_subscribe(context_, subscribedEvents, nullptr, nullptr)) {
            pa_operation_unref(subscription);
        }
        wasReady_ = true;
        everConnected_ = true;
    } else {
        // A session's sound server may start after the programs that use it.
        spdlog::info("[{}] No sound server yet ({}); connecting once it is up", connectionLogTag, lastError());
        reconnecting_ = true;
        scheduleReconnect();
    }
    pa_threaded_mainloop_unlock(loop_);
}

PulseAudioConnection::~PulseAudioConnection() {
    pa_threaded_mainloop_lock(loop_);
    wasReady_ = false;
    reconnecting_ = false;
    if (reconnectTimer_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(reconnectTimer_);
        reconnectTimer_ = nullptr;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

void PulseAudioConnection::await(pa_operation* operation) {
    if (operation == nullptr) {
        if (!wasReady_) {
            throw NoSoundServer("Sound server request failed: " + lastError());
        }
        throw PulseAudioError("Sound server request failed: " + lastError());
    }
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!done) {
        throw PulseAudioError("Sound server connection lost: " + lastError());
    }
}

bool PulseAudioConnection::unloadModule(std::uint32_t module) {
    bool accepted = false;
    await(pa_context_unload_module(
        context_, module, [](pa_context*, int success, void* result) { *static_cast<bool*>(result) = success != 0; },
        &accepted));
    // The server answers before it unloads: the module goes on a later turn of its main loop, and a request
    // sent meanwhile may still find its sink, or the sink's name taken. Each question is a round trip that
    // gives the server another turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(moduleUnloadTimeoutMs);
    bool present = accepted;
    while (present && std::chrono::steady_clock::now() < deadline) {
        present = false;
        await(pa_context_get_module_info(
            context_, module,
            [](pa_context*, const pa_module_info* info, int endOfList, void* result) {
                if (endOfList == 0 && info != nullptr) {
                    *static_cast<bool*>(result) = true;
                }
            },
            &present));
    }
    if (present) {
        spdlog::warn("[{}] Module #{} is still loaded {} ms after the sound server accepted its unloading",
                     connectionLogTag, module, moduleUnloadTimeoutMs);
    }
    return accepted;
}

pa_mainloop_api* PulseAudioConnection::mainLoopApi() const { return pa_threaded_mainloop_get_api(loop_); }

std::string PulseAudioConnection::lastError() const { return pa_strerror(pa_context_errno(context_)); }

int PulseAudioConnection::addEventListener(EventListener listener) {
    Lock lock(*this);
    listeners_.emplace(nextToken_, std::move(listener));
    return nextToken_++;
}

void PulseAudioConnection::removeEventListener(int token) {
    Lock lock(*this);
    listeners_.erase(token);
}

void PulseAudioConnection::wait() { pa_threaded_mainloop_wait(loop_); }

void PulseAudioConnection::wakeWaiters() { signalLoop(loop_); }

void PulseAudioConnection::runOnConnectionThread(const std::function<void()>& task) {
    struct Call {
        PulseAudioConnection& connection;
        const std::function<void()>& task;
        bool done = false;
    } call{*this, task};
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(loop_),
        [](pa_mainloop_api*, void* data) {
            auto& call = *static_cast<Call*>(data);
            call.task();
            call.done = true;
            call.connection.wakeWaiters();
        },
        &call);
    while (!call.done) {
        wait();
    }
}

pa_context* PulseAudioConnection::newContext() {
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    pa_context_set_state_callback(context, onStateChanged, this);
    pa_context_set_subscribe_callback(
        context,
        [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
            dispatchEvent(context, static_cast<int>(type), index, self);
        },
        this);
    return context;
}

void PulseAudioConnection::scheduleReconnect() {
    if (reconnectTimer_ != nullptr) {
        return;
    }
    reconnectTimer_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(reconnectPeriodMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api* api, pa_time_event* timer, const struct timeval*, void* self) {
            auto& connection = *static_cast<PulseAudioConnection*>(self);
            api->time_free(timer);
            connection.reconnectTimer_ = nullptr;
            connection.reconnect();
        },
        this);
}

// The old context ended for good: a new one is the only way back to the server. Streams made on the old
// one hold it until they are destroyed.
void PulseAudioConnection::reconnect() {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = newContext();
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        scheduleReconnect();
    }
}

void PulseAudioConnection::onReconnected() {
    reconnecting_ = false;
    wasReady_ = true;
    spdlog::info("[{}] Connected to the sound server{}", connectionLogTag, everConnected_ ? " again" : "");
    everConnected_ = true;
    // Requests are served in order: what listeners ask next comes after the subscription.
    if (pa_operation* subscription = pa_context_subscribe(context_, subscribedEvents, nullptr, nullptr)) {
        pa_operation_unref(subscription);
    }
    dispatch({SoundServerEvent::Facility::Server, SoundServerEvent::Kind::New, 0});
}

void PulseAudioConnection::dispatchEvent(pa_context*, int type, std::uint32_t index, void* self) {
    static_cast<PulseAudioConnection*>(self)->dispatch(toEvent(type, index));
}

void PulseAudioConnection::onStateChanged(pa_context* context, void* self) {
    auto& connection = *static_cast<PulseAudioConnection*>(self);
    connection.wakeWaiters();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && connection.reconnecting_) {
        connection.onReconnected();
        return;
    }
    if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) {
        return;
    }
    // A connection that was up and ends, ends because the server went away (our own disconnect comes
    // only in the destructor, which silences this callback first).
    if (connection.wasReady_) {
        connection.wasReady_ = false;
        connection.reconnecting_ = true;
        spdlog::warn("[{}] The sound server went away: {}; connecting again once it is back", connectionLogTag,
                     pa_strerror(pa_context_errno(context)));
        connection.dispatch({SoundServerEvent::Facility::Server, SoundServerEvent::Kind::Remove, 0});
    }
    if (connection.reconnecting_) {
        connection.scheduleReconnect();
    }
}

void PulseAudioConnection::dispatch(const SoundServerEvent& event) {
    for (const auto& [token, listener] : listeners_) {
        listener(event);
    }
}

}  // namespace kestrane::audioagent
