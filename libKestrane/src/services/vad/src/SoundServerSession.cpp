/*
 * Runs PulseAudio's callback interface as blocking calls on the calling thread. connect() has to
 * succeed first; a query then hands its callback the address of a local or of the caller's string,
 * and await() turns the main loop until the operation ends, after which the answer can be read
 * there. Each wait has its own waitBound of 5 seconds, so connecting and then running one
 * operation can take about 10.
 */
#include "SoundServerSession.hpp"

#include <pulse/pulseaudio.h>

namespace kestrane {

namespace {

constexpr const char* kClientName = "Kestrane";

struct Completion {
    bool succeeded = false;
};

void onSuccess(pa_context*, int success, void* completion) {
    static_cast<Completion*>(completion)->succeeded = success != 0;
}

struct DeviceLookup {
    bool found = false;
    int error = 0;
};

// PulseAudio calls this with endOfList 0 for a device and with a positive value and no info at the
// end, or with a negative value when the lookup failed. The error is read here because a later
// call on the context may replace it.
template <typename Info>
void onDeviceInfo(pa_context* context, const Info* info, int endOfList, void* lookup) {
    auto& result = *static_cast<DeviceLookup*>(lookup);
    if (endOfList < 0)
        result.error = pa_context_errno(context);
    else if (endOfList == 0 && info != nullptr)
        result.found = true;
}

}  // namespace

SoundServerSession::SoundServerSession() {
    loop_ = pa_mainloop_new();
    if (loop_ != nullptr)
        context_ = pa_context_new(pa_mainloop_get_api(loop_), kClientName);
}

SoundServerSession::~SoundServerSession() {
    // The context goes before the loop, since it was built on the loop's API.
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr)
        pa_mainloop_free(loop_);
}

// Never gives 0, so a failed step cannot pass for a success when the context has no error
// recorded.
int SoundServerSession::contextError() const {
    const int error = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
    return error != 0 ? error : PA_ERR_UNKNOWN;
}

bool SoundServerSession::runUntil(const std::function<bool()>& done) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + waitBound;
    while (!done()) {
        // Worked out anew in each round, so events that do not satisfy done() cannot stretch the
        // wait. It is at most 5,000,000 microseconds, which fits the int that pa_mainloop_prepare
        // takes.
        const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(loop_, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop_) < 0 ||
            pa_mainloop_dispatch(loop_) < 0)
            return done();
    }
    return true;
}

int SoundServerSession::connect() {
    if (context_ == nullptr)
        return PA_ERR_INTERNAL;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return contextError();
    // A failed or terminated context ends the wait as well; waiting for READY alone would use up
    // the whole waitBound on a refused connection.
    const bool settled = runUntil([this] {
        const auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled)
        return PA_ERR_TIMEOUT;
    return pa_context_get_state(context_) == PA_CONTEXT_READY ? 0 : contextError();
}

int SoundServerSession::await(pa_operation* operation) {
    if (operation == nullptr)
        return contextError();
    const bool finished = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Cancelling drops the callback, whose result pointer may lead to a local that is gone once
    // the caller returns.
    if (!finished)
        pa_operation_cancel(operation);
    // The state is read before the unref, which may free the operation.
    const bool cancelled = pa_operation_get_state(operation) == PA_OPERATION_CANCELLED;
    pa_operation_unref(operation);
    if (!finished)
        return PA_ERR_TIMEOUT;
    // An operation ends cancelled when the connection went away under it.
    return cancelled ? contextError() : 0;
}

int SoundServerSession::defaultSourceName(std::string& name) {
    name.clear();
    const int error = await(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* result) {
            if (info != nullptr && info->default_source_name != nullptr)
                *static_cast<std::string*>(result) = info->default_source_name;
        },
        &name));
    if (error != 0)
        return error;
    return name.empty() ? PA_ERR_NOENTITY : 0;
}

int SoundServerSession::setDefaultSource(const std::string& name) {
    if (name.empty())
        return PA_ERR_NOENTITY;
    // await() gives 0 once the operation has ended, even when the server refused it; the refusal
    // shows only in this flag.
    Completion completion;
    const int error = await(pa_context_set_default_source(context_, name.c_str(), &onSuccess, &completion));
    if (error != 0)
        return error;
    return completion.succeeded ? 0 : contextError();
}

int SoundServerSession::findDevice(DeviceKind kind, const std::string& name) {
    DeviceLookup lookup;
    const int error = await(kind == DeviceKind::Source
                                ? pa_context_get_source_info_by_name(context_, name.c_str(),
                                                                     &onDeviceInfo<pa_source_info>, &lookup)
                                : pa_context_get_sink_info_by_name(context_, name.c_str(),
                                                                   &onDeviceInfo<pa_sink_info>, &lookup));
    if (error != 0)
        return error;
    if (lookup.error != 0)
        return lookup.error;
    return lookup.found ? 0 : PA_ERR_NOENTITY;
}

}  // namespace kestrane
