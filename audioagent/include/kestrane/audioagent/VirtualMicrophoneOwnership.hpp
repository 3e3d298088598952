#pragma once

#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrane::audioagent {

// Every sink and source the agent loads for the virtual microphone carries this property, naming the run
// that loaded it by a random token. A run that crashed leaves its devices loaded in the sound server; the
// next run finds them by the property and removes them, and never touches a device without it (the
// user's own) or one whose owner may still run.
inline constexpr std::string_view virtualMicrophoneOwnerProperty = "kestrane.virtual_microphone.owner";

// The folder of the owners' lock files: "kestrane" in the user's runtime folder ($XDG_RUNTIME_DIR), or
// empty when there is none.
std::filesystem::path ownerLockFolder();

// This run as an owner: a token of its own, and a lock file named after the token in the lock folder,
// locked (flock) while the run lives and removed when it ends. A lock held by a process in another PID
// namespace (a sandboxed program shares the host name and the runtime folder, not the process ids) is
// still seen as held. Without a lock folder the run has a token but no lock: others then keep its devices.
class VirtualMicrophoneOwner {
public:
    explicit VirtualMicrophoneOwner(std::filesystem::path lockFolder = ownerLockFolder());
    ~VirtualMicrophoneOwner();

    VirtualMicrophoneOwner(const VirtualMicrophoneOwner&) = delete;
    VirtualMicrophoneOwner& operator=(const VirtualMicrophoneOwner&) = delete;

    const std::string& token() const { return token_; }

private:
    std::string token_;
    std::filesystem::path lockFile_;
    int descriptor_ = -1;
};

// True only when the token's lock file exists in the folder and nobody holds its lock: its run has ended
// (the lock goes with the process). A token that is not one of ours, or that has no lock file, is never
// taken for ended: that run may live where its lock cannot be seen.
bool ownerHasEnded(std::string_view token, const std::filesystem::path& lockFolder = ownerLockFolder());

// Unloads the modules of the sinks and sources whose owner property satisfies `remove` (the sources
// first: a remapped source depends on its sink's monitor). Returns how many it unloaded. Throws
// PulseAudioError when the server cannot be asked.
std::size_t removeOwnedVirtualMicrophones(PulseAudioConnection& connection,
                                          const std::function<bool(std::string_view owner)>& remove);

// The devices of runs that have ended; their lock files go too.
std::size_t removeAbandonedVirtualMicrophones(PulseAudioConnection& connection);

}  // namespace kestrane::audioagent
