#pragma once

#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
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
// A run that takes over the devices of an ended one takes over its token and lock file with them, so a
// crash of this run leaves them as takeable as the ended run did. The lock file also says whether the
// virtual microphone carried a voice, for the run that may take over after a crash.
class VirtualMicrophoneOwner {
public:
    explicit VirtualMicrophoneOwner(std::filesystem::path lockFolder = ownerLockFolder());
    ~VirtualMicrophoneOwner();

    VirtualMicrophoneOwner(const VirtualMicrophoneOwner&) = delete;
    VirtualMicrophoneOwner& operator=(const VirtualMicrophoneOwner&) = delete;

    const std::string& token() const { return token_; }

    // Becomes the owner of `endedToken` when its run has ended (its lock file exists and nobody holds it);
    // this run's own token and lock file are given up. False, and nothing changed, otherwise.
    bool adopt(std::string_view endedToken);
    // Whether the run taken over said its virtual microphone carried a voice.
    bool adoptedRunCarriedVoice() const { return adoptedRunCarriedVoice_; }
    // Notes in the lock file whether the virtual microphone now carries a voice.
    void noteCarriesVoice(bool carries);

private:
    const std::filesystem::path lockFolder_;
    std::mutex mutex_;  // the lock file's descriptor: notes come from other threads than a take-over
    std::string token_;
    std::filesystem::path lockFile_;
    int descriptor_ = -1;
    bool adoptedRunCarriedVoice_ = false;
};

// True only when the token's lock file exists in the folder and nobody holds its lock: its run has ended
// (the lock goes with the process). A token that is not one of ours, or that has no lock file, is never
// taken for ended: that run may live where its lock cannot be seen.
bool ownerHasEnded(std::string_view token, const std::filesystem::path& lockFolder = ownerLockFolder());

// The server indexes of the sources about to go (sinks' monitors included), told with the connection's
// lock held before anything is unloaded: the server moves the programs recording from them elsewhere.
using RemovedSources = std::function<void(const std::set<std::uint32_t>& sources)>;

// Unloads the modules of the sinks and sources whose owner property satisfies `remove` (the sources
// first: a remapped source depends on its sink's monitor). Returns how many it unloaded. Throws
// PulseAudioError when the server cannot be asked.
std::size_t removeOwnedVirtualMicrophones(PulseAudioConnection& connection,
                                          const std::function<bool(std::string_view owner)>& remove,
                                          const RemovedSources& beforeUnload = {});

// The devices of runs that have ended; their lock files go too.
std::size_t removeAbandonedVirtualMicrophones(PulseAudioConnection& connection,
                                              const RemovedSources& beforeUnload = {});

}  // namespace kestrane::audioagent
