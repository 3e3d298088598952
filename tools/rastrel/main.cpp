// Rastrel: writes the names of the sound server's default capture and render devices, one a line, into the
// file its one argument names. It prints nothing; the exit code is the answer:
//   -1  not exactly one argument, or no default capture or render device (no file is touched)
//   the negative libpulse error code when the sound server cannot be reached
//   1   the file could not be created or written
//   0   the file holds the two names
#include <pulse/pulseaudio.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr int kUsageOrNoDevice = -1;
constexpr int kFileFailed = 1;

struct Lookup {
    pa_mainloop* loop = nullptr;
    std::optional<std::string> defaultSource;
    std::optional<std::string> defaultSink;
    std::optional<std::string> sourceName;
    std::optional<std::string> sinkName;
    bool pending = false;
};

// Runs the loop until the callback clears `pending`; false when the connection failed meanwhile.
bool waitFor(Lookup& lookup, pa_context* context) {
    while (lookup.pending) {
        if (pa_mainloop_iterate(lookup.loop, 1, nullptr) < 0)
            return false;
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return false;
    }
    return true;
}

bool connect(Lookup& lookup, pa_context* context) {
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    while (true) {
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        if (pa_mainloop_iterate(lookup.loop, 1, nullptr) < 0)
            return false;
    }
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto& lookup = *static_cast<Lookup*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr)
        lookup.defaultSource = info->default_source_name;
    if (info != nullptr && info->default_sink_name != nullptr)
        lookup.defaultSink = info->default_sink_name;
    lookup.pending = false;
}

// A sink's monitor is no capture device, whatever the server picked as its default source.
void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& lookup = *static_cast<Lookup*>(userdata);
    if (eol != 0) {
        lookup.pending = false;
        return;
    }
    if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX)
        lookup.sourceName = info->description != nullptr ? info->description : info->name;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto& lookup = *static_cast<Lookup*>(userdata);
    if (eol != 0) {
        lookup.pending = false;
        return;
    }
    if (info != nullptr)
        lookup.sinkName = info->description != nullptr ? info->description : info->name;
}

template <typename Start>
bool query(Lookup& lookup, pa_context* context, Start start) {
    lookup.pending = true;
    pa_operation* operation = start();
    if (operation == nullptr)
        return false;
    const bool done = waitFor(lookup, context);
    pa_operation_unref(operation);
    return done;
}

// The two names, or the exit code that says why there are none.
int lookUpDefaultDevices(Lookup& lookup, pa_context* context) {
    if (!connect(lookup, context))
        return -pa_context_errno(context);
    if (!query(lookup, context, [&] { return pa_context_get_server_info(context, onServerInfo, &lookup); }))
        return -pa_context_errno(context);
    if (!lookup.defaultSource || !lookup.defaultSink)
        return kUsageOrNoDevice;
    if (!query(lookup, context, [&] {
            return pa_context_get_source_info_by_name(context, lookup.defaultSource->c_str(), onSourceInfo,
                                                      &lookup);
        }) ||
        !query(lookup, context, [&] {
            return pa_context_get_sink_info_by_name(context, lookup.defaultSink->c_str(), onSinkInfo, &lookup);
        }))
        return -pa_context_errno(context);
    if (!lookup.sourceName || !lookup.sinkName)
        return kUsageOrNoDevice;
    return 0;
}

int writeNames(const char* path, const std::string& input, const std::string& output) {
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    file << input << '\n' << output;
    file.close();
    return file ? 0 : kFileFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return kUsageOrNoDevice;
    Lookup lookup;
    lookup.loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(lookup.loop), "Rastrel");
    const int found = lookUpDefaultDevices(lookup, context);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(lookup.loop);
    if (found != 0)
        return found;
    return writeNames(argv[1], *lookup.sourceName, *lookup.sinkName);
}
