#pragma once

#include <string_view>

namespace kestrane::permissions {

// What came of opening the default source of the sound server for recording: the Linux meaning of being
// allowed to use the microphone.
enum class MicrophoneAccess {
    kOpened,         // the user may record from it
    kRefused,        // the server refused this client (access or authentication)
    kNoMicrophone,   // there is no source to record from
    kNoSoundServer,  // no sound server answered, or it failed otherwise
};

// The front end's status text: "AuthorizationOk", "AuthorizationRejected" (refused), "AuthorizationDenied"
// (no microphone, no server: nothing this user can change in the application).
std::string_view microphoneStatusText(MicrophoneAccess access);

// Opens the default source for recording and closes it again; blocks while the server is asked.
MicrophoneAccess probeMicrophoneAccess();

}  // namespace kestrane::permissions
