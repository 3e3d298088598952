#pragma once

#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::audioagent {

// Every sink and source the agent loads for the virtual microphone carries this property, naming the
// process that loaded it as "<process id>@<host name>". A run that crashed leaves its devices loaded in
// the sound server; the next run finds them by the property and removes them, and never touches a device
// without it (the user's own, or someone else's).
inline constexpr std::string_view virtualMicrophoneOwnerProperty = "kestrane.virtual_microphone.owner";

// The property's value for devices this process loads.
std::string thisProcessOwnerTag();

// True when the tag names a process on this host that no longer runs. A tag from another host, or one
// that cannot be read, is never taken for abandoned: that process may still use its devices.
bool ownerHasEnded(std::string_view ownerTag);

// Unloads the modules of the sinks and sources that carry the property and whose owner has ended (the
// sources first: a remapped source depends on its sink's monitor). Returns how many it unloaded. Throws
// PulseAudioError when the server cannot be asked.
std::size_t removeAbandonedVirtualMicrophones(PulseAudioConnection& connection);

}  // namespace kestrane::audioagent
