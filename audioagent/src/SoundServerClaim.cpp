#include "kestrane/audioagent/SoundServerClaim.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::audioagent {

namespace {

constexpr std::string_view claimLogTag = "SoundServerClaim";
// A holder that ends removes its file as it lets go; one that opened the file just then locks a name that
// is gone, and opens it afresh.
constexpr int attemptsPastRemovedFiles = 8;

// The claims this process holds, by their file: parts of one run share theirs.
std::mutex claimsMutex;
std::map<std::filesystem::path, std::weak_ptr<SoundServerClaim>> claims;

// Anyone may make files in /tmp: the folder is used only when it is this user's own, reached by no link.
bool usableFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool sameFile(int descriptor, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::filesystem::path soundServerClaimFolder() { return fmt::format("/tmp/kestrane-{}", ::geteuid()); }

std::shared_ptr<SoundServerClaim> SoundServerClaim::take(std::uint32_t serverCookie,
                                                         const std::filesystem::path& folder) {
    const auto file = folder / fmt::format("sound-server-{:08x}.lock", serverCookie);
    std::lock_guard lock(claimsMutex);
    if (auto held = claims[file].lock()) {
        return held;
    }
    const auto unlocked = [&](const std::string& why) {
        spdlog::warn("[{}] Can't claim the sound server in {} ({}): another run that starts in the same moment is "
                     "told apart only by what the server shows",
                     claimLogTag, folder.string(), why);
        return std::shared_ptr<SoundServerClaim>(new SoundServerClaim(file, -1));
    };
    if (!usableFolder(folder)) {
        return unlocked("not a folder of this user's alone");
    }
    for (int attempt = 0; attempt < attemptsPastRemovedFiles; ++attempt) {
        const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return unlocked(std::strerror(errno));
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK) {
                return nullptr;  // another run holds it
            }
            return unlocked(std::strerror(error));
        }
        if (sameFile(descriptor, file)) {
            std::shared_ptr<SoundServerClaim> claim(new SoundServerClaim(file, descriptor));
            claims[file] = claim;
            return claim;
        }
        ::close(descriptor);
    }
    return unlocked("its lock file kept being replaced");
}

SoundServerClaim::~SoundServerClaim() {
    if (descriptor_ < 0) {
        return;
    }
    std::lock_guard lock(claimsMutex);
    claims.erase(file_);
    // Removed while still locked: a run that opens it now finds it gone once it holds the lock, and tries anew.
    ::unlink(file_.c_str());
    ::close(descriptor_);
}

}  // namespace kestrane::audioagent
