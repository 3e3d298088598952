#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kestrane::audioagent {

// The folder of the claims: one for the user on this machine, whatever runtime folder a run has.
std::filesystem::path soundServerClaimFolder();

// A run's claim on one sound server: only one process of the user on this machine holds the claim of a
// server at a time, so that of two runs started together exactly one makes and feeds its virtual microphone.
// Two runs deciding by what they see in the server (whether a sink is there, whether another run plays into
// it) could both see nothing yet, both make or take the devices and both feed them. The claim is an `flock`
// on a file named after the server's instance (the random cookie it gives its clients) in
// soundServerClaimFolder(); it goes with the process, a crashed run's too. Parts of one process share their
// claim: a run is a process. Where the folder cannot be used safely (not a folder of this user's alone, say),
// the claim holds no lock, and runs are told apart by what the server shows alone.
class SoundServerClaim {
public:
    // The claim on the server whose instance is `serverCookie`, or none when another process holds it.
    static std::shared_ptr<SoundServerClaim> take(std::uint32_t serverCookie,
                                                  const std::filesystem::path& folder = soundServerClaimFolder());
    ~SoundServerClaim();

    SoundServerClaim(const SoundServerClaim&) = delete;
    SoundServerClaim& operator=(const SoundServerClaim&) = delete;

    // Whether the claim holds its lock (false where the folder could not be used).
    bool locked() const { return descriptor_ >= 0; }

private:
    SoundServerClaim(std::filesystem::path file, int descriptor) : file_(std::move(file)), descriptor_(descriptor) {}

    const std::filesystem::path file_;
    const int descriptor_;
};

}  // namespace kestrane::audioagent
