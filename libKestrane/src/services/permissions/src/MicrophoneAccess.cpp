#include "kestrane/services/permissions/MicrophoneAccess.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <spdlog/spdlog.h>

namespace kestrane::permissions {

std::string_view microphoneStatusText(MicrophoneAccess access) {
    switch (access) {
        case MicrophoneAccess::kOpened: return "AuthorizationOk";
        case MicrophoneAccess::kRefused: return "AuthorizationRejected";
        case MicrophoneAccess::kNoMicrophone:
        case MicrophoneAccess::kNoSoundServer: return "AuthorizationDenied";
    }
    return "";
}

MicrophoneAccess probeMicrophoneAccess() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Kestrane", PA_STREAM_RECORD, nullptr, "Microphone permission check",
                                      &format, nullptr, nullptr, &error);
    if (stream != nullptr) {
        pa_simple_free(stream);
        return MicrophoneAccess::kOpened;
    }
    spdlog::info("The default source cannot be opened for recording: {}", pa_strerror(error));
    switch (error) {
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return MicrophoneAccess::kRefused;
        case PA_ERR_NOENTITY: return MicrophoneAccess::kNoMicrophone;
        default: return MicrophoneAccess::kNoSoundServer;
    }
}

}  // namespace kestrane::permissions
