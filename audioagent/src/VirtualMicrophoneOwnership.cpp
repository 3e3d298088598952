/*
 * Tags virtual microphones with their owner's random token and tells from a file lock whether that
 * owner still runs. An owner holds an exclusive flock on a file named after its token; the kernel
 * drops the lock when the process ends, even in a crash, so a token whose existing file can be
 * locked belongs to an ended run. Such a token can be adopted by a new owner, or its devices found
 * through their property and their modules unloaded. Without a lock folder no run counts as ended,
 * and nothing is adopted or cleared as abandoned.
 */
#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace kestrane::audioagent {

namespace {

constexpr std::size_t tokenLength = 32;
// The lock file's first byte.
constexpr char carriesVoiceMark = 'v';
constexpr char carriesNoVoiceMark = '-';

// Tokens come back from the sound server, where anyone may have written them: only ours become a path.
bool isToken(std::string_view text) {
    return text.size() == tokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Each draw gives 32 bits, used as eight hex digits from the lowest nibble up, so four draws fill
// the 32 characters. The result has to satisfy isToken, or its lock file would never be
// recognised.
std::string randomToken() {
    std::random_device source;
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string token;
    while (token.size() < tokenLength) {
        auto bits = source();
        for (int nibble = 0; nibble < 8 && token.size() < tokenLength; ++nibble, bits >>= 4) {
            token.push_back(digits[bits & 0xF]);
        }
    }
    return token;
}

std::filesystem::path lockFileOf(const std::filesystem::path& folder, std::string_view token) {
    return folder / ("virtual-microphone-" + std::string(token) + ".lock");
}

struct OwnedModules {
    // Borrowed from the caller for the length of one removal, and never null.
    const std::function<bool(std::string_view)>* remove;
    // Sets, so a module that owns several matching devices is listed once per kind.
    std::set<std::uint32_t> sourceModules;
    std::set<std::uint32_t> sinkModules;
    std::set<std::uint32_t> sources;  // the removed sources and the removed sinks' monitors
};

std::uint32_t sourceOf(const pa_source_info& info) { return info.index; }
std::uint32_t sourceOf(const pa_sink_info& info) { return info.monitor_source; }

// Info is pa_sink_info or pa_source_info, which share these members.
template <class Info>
void noteIfRemoved(const Info* info, int endOfList, OwnedModules& owned, std::set<std::uint32_t>& modules) {
    // The list's last call, or a failed one, carries no device. A device without an owning module
    // has nothing to unload.
    if (endOfList != 0 || info == nullptr || info->owner_module == PA_INVALID_INDEX) {
        return;
    }
    // The property name is copied into a string because the C call needs a terminating zero.
    const char* owner = pa_proplist_gets(info->proplist, std::string(virtualMicrophoneOwnerProperty).c_str());
    if (owner != nullptr && (*owned.remove)(owner)) {
        modules.insert(info->owner_module);
        owned.sources.insert(sourceOf(*info));
    }
}

}  // namespace

// An empty result means there is nowhere to keep locks; callers test for it before building a file
// name.
std::filesystem::path ownerLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    return std::filesystem::path(runtime) / "kestrane";
}

VirtualMicrophoneOwner::VirtualMicrophoneOwner(std::filesystem::path lockFolder)
    : lockFolder_(std::move(lockFolder)), token_(randomToken()) {
    if (lockFolder_.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(lockFolder_, error);
    std::filesystem::permissions(lockFolder_, std::filesystem::perms::owner_all, error);
    const auto file = lockFileOf(lockFolder_, token_);
    // O_EXCL refuses a file that already exists, so two runs never share one. O_CLOEXEC keeps a
    // started program from inheriting the descriptor and holding the lock after this run has
    // ended.
    descriptor_ = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        return;
    }
    if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor_);
        descriptor_ = -1;
        std::filesystem::remove(file, error);
        return;
    }
    // Set only once the lock is held, so the destructor removes no file that this owner failed to
    // lock.
    lockFile_ = file;
}

// The name goes while the lock is still held, so no unlocked file of a cleanly ended run is left
// behind. From then on ownerHasEnded answers false for this token.
VirtualMicrophoneOwner::~VirtualMicrophoneOwner() {
    if (descriptor_ >= 0) {
        std::error_code ignored;
        std::filesystem::remove(lockFile_, ignored);
        close(descriptor_);
    }
}

// Continues an ended run under its token. The ended run's lock is taken before this owner's own is
// given up, so every refusal leaves the current token and lock as they were.
bool VirtualMicrophoneOwner::adopt(std::string_view endedToken) {
    if (lockFolder_.empty() || !isToken(endedToken) || endedToken == token_) {
        return false;
    }
    const auto file = lockFileOf(lockFolder_, endedToken);
    // Without O_CREAT a token that has no file is refused, not given a new one.
    const int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return false;
    }
    std::lock_guard lock(mutex_);
    char mark = 0;
    // An empty file, from a run that never noted its voice state, reads zero bytes and counts as
    // not carrying voice.
    adoptedRunCarriedVoice_ = pread(descriptor, &mark, 1, 0) == 1 && mark == carriesVoiceMark;
    if (descriptor_ >= 0) {
        std::error_code ignored;
        std::filesystem::remove(lockFile_, ignored);
        close(descriptor_);
    }
    token_ = std::string(endedToken);
    lockFile_ = file;
    // The descriptor stays open from here on, since closing it would release the adopted lock.
    descriptor_ = descriptor;
    return true;
}

void VirtualMicrophoneOwner::noteCarriesVoice(bool carries) {
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0) {
        return;
    }
    // Written at offset 0 each time, so the newest mark replaces the one before and adopt finds it
    // in the first byte.
    const char mark = carries ? carriesVoiceMark : carriesNoVoiceMark;
    // Only a hint for the run after a crash: one that cannot be written leaves that run without it.
    (void)!pwrite(descriptor_, &mark, 1, 0);
}

// Probes by trying the lock without waiting. A missing file gives false: unknown is not ended. The
// caller's own held token gives false too, as flock conflicts between two opens even within one
// process.
bool ownerHasEnded(std::string_view token, const std::filesystem::path& lockFolder) {
    if (lockFolder.empty() || !isToken(token)) {
        return false;
    }
    const int descriptor = open(lockFileOf(lockFolder, token).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    const bool ended = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    // Closing also gives back the lock just taken, so the token can still be adopted afterwards.
    close(descriptor);
    return ended;
}

std::size_t removeOwnedVirtualMicrophones(PulseAudioConnection& connection,
                                          const std::function<bool(std::string_view owner)>& remove,
                                          const RemovedSources& beforeUnload) {
    // The callbacks write here through a raw pointer, so both lists must be complete before the
    // sets are read below.
    OwnedModules owned{&remove, {}, {}, {}};
    PulseAudioConnection::Lock lock(connection);
    connection.await(pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int endOfList, void* modules) {
            auto& owned = *static_cast<OwnedModules*>(modules);
            noteIfRemoved(info, endOfList, owned, owned.sourceModules);
        },
        &owned));
    connection.await(pa_context_get_sink_info_list(
        connection.context(),
        [](pa_context*, const pa_sink_info* info, int endOfList, void* modules) {
            auto& owned = *static_cast<OwnedModules*>(modules);
            noteIfRemoved(info, endOfList, owned, owned.sinkModules);
        },
        &owned));
    // Called while the devices still exist and the connection lock is held, and not at all when
    // nothing matched.
    if (beforeUnload && !owned.sources.empty()) {
        beforeUnload(owned.sources);
    }
    // Source modules come before sink modules: with source module 7 and sink module 5 the order is
    // 7, 5.
    std::vector<std::uint32_t> order(owned.sourceModules.begin(), owned.sourceModules.end());
    order.insert(order.end(), owned.sinkModules.begin(), owned.sinkModules.end());
    std::size_t unloaded = 0;
    for (const auto module : order) {
        // A source whose sink went first may already have unloaded itself: that is no failure.
        unloaded += connection.unloadModule(module) ? 1 : 0;
    }
    return unloaded;
}

std::size_t removeAbandonedVirtualMicrophones(PulseAudioConnection& connection, const RemovedSources& beforeUnload) {
    const auto folder = ownerLockFolder();
    // One token usually tags both a source and a sink, so it can be reported twice; the set keeps
    // it once.
    std::set<std::string> ended;
    const auto removed = removeOwnedVirtualMicrophones(
        connection,
        [&](std::string_view owner) {
            if (!ownerHasEnded(owner, folder)) {
                return false;
            }
            // Copied, because the view points into the server's property list, which is valid only
            // during the callback.
            ended.emplace(owner);
            return true;
        },
        beforeUnload);
    // The files go last: ownerHasEnded needs them to recognise the tokens while the devices are
    // being listed.
    for (const auto& token : ended) {
        std::error_code ignored;
        std::filesystem::remove(lockFileOf(folder, token), ignored);
    }
    return removed;
}

}  // namespace kestrane::audioagent
