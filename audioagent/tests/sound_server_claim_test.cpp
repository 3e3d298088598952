// A run's claim on a sound server: held by one process at a time, shared by the parts of one, let go with
// the process, and never taken in a folder that others could write to.
#include "kestrane/audioagent/SoundServerClaim.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::audioagent {
namespace {

constexpr std::uint32_t cookie = 0x1234abcd;

// Runs `whileHeld` while a child process holds the claim; the child ends after it.
template <class WhileHeld>
void whileAnotherProcessHoldsTheClaim(const std::filesystem::path& folder, WhileHeld&& whileHeld) {
    int taken[2];
    int release[2];
    ASSERT_EQ(::pipe(taken), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);  // else the read below would wait for itself
        const auto claim = SoundServerClaim::take(cookie, folder);
        const char held = claim && claim->locked() ? 'y' : 'n';
        char ignored = 0;
        const bool told = ::write(taken[1], &held, 1) == 1;
        const bool released = ::read(release[0], &ignored, 1) >= 0;
        ::_exit(told && released ? 0 : 1);
    }
    ::close(release[0]);
    char held = 0;
    ASSERT_EQ(::read(taken[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    whileHeld();
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int descriptor : {taken[0], taken[1]})
        ::close(descriptor);
}

TEST(SoundServerClaim, IsRefusedWhileAnotherProcessHoldsItAndTakenOnceThatProcessHasEnded) {
    const ScratchFolder scratch;
    const auto folder = scratch.path() / "claims";
    whileAnotherProcessHoldsTheClaim(folder, [&] { EXPECT_EQ(SoundServerClaim::take(cookie, folder), nullptr); });
    const auto claim = SoundServerClaim::take(cookie, folder);
    ASSERT_NE(claim, nullptr);
    EXPECT_TRUE(claim->locked());
    EXPECT_NE(SoundServerClaim::take(cookie + 1, folder), nullptr) << "another server's claim is another claim";
}

TEST(SoundServerClaim, IsSharedWithinAProcessAndItsFileGoesWithTheLastHolder) {
    const ScratchFolder scratch;
    const auto folder = scratch.path() / "claims";
    auto first = SoundServerClaim::take(cookie, folder);
    auto second = SoundServerClaim::take(cookie, folder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    first.reset();
    EXPECT_FALSE(std::filesystem::is_empty(folder));
    const std::weak_ptr<SoundServerClaim> last = second;
    second.reset();
    EXPECT_TRUE(last.expired());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A folder others may write to could hold a file another user made or linked: no lock is taken there.
TEST(SoundServerClaim, HoldsNoLockInAFolderOthersMayWriteTo) {
    const ScratchFolder scratch;
    const auto folder = scratch.path() / "claims";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const auto claim = SoundServerClaim::take(cookie, folder);
    ASSERT_NE(claim, nullptr);
    EXPECT_FALSE(claim->locked());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace kestrane::audioagent
