// A process killed (SIGKILL) while it writes the caches leaves files that open, with every change it
// had finished and none half-written.
#include "CacheRig.hpp"

#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane::cdsa::data::cache {
namespace cache_crash_test {

using domain::Guid;

// Each manifest gets exactly this many tags and dependencies, so after a crash the child tables
// must hold an exact multiple of the resources rows; a half-written resource would break that.
constexpr int kTags = 20;
constexpr int kDependencies = 20;

// Id, tags and asset key follow from the number alone, so the parent can rebuild what the dead
// child wrote: 10 gives the id 0000000a-0000-4000-8000-000000000000. The dependencies are random
// on each call, so only their count can be compared.
domain::ResourceManifest manifestNumber(int number) {
    domain::ResourceManifest manifest;
    manifest.id = Guid::fromText(fmt::format("{:08x}-0000-4000-8000-000000000000", number));
    manifest.type = domain::ResourceType::sound;
    manifest.name = "resource " + std::to_string(number);
    for (int tag = 0; tag < kTags; ++tag)
        manifest.tags.push_back("tag " + std::to_string(tag));
    for (int dependency = 0; dependency < kDependencies; ++dependency)
        manifest.dependencies.push_back(Guid::generate());
    domain::AssetManifest asset;
    asset.id = manifest.id;
    asset.hash = "hash";
    asset.type = domain::AssetType::preview;
    asset.name = "preview.png";
    manifest.assets.push_back(asset);
    return manifest;
}

// Writes resources (and a blob for each) for ever, reporting each finished one on the pipe.
[[noreturn]] void writeUntilKilled(testing::CacheRig& rig, int reportFd) {
    // The caches are opened on the child's side of the fork, because an SQLite connection must not
    // be carried across one.
    rig.start();
    for (int number = 0;; ++number) {
        const auto manifest = manifestNumber(number);
        rig.resources->put(manifest.id, manifest);
        rig.assets->put(domain::Asset{manifest.assets[0],
                                      std::vector<std::uint8_t>(4096 + number % 7, static_cast<std::uint8_t>(number))});
        // The number goes out only after both puts have returned, so a number on the pipe stands
        // for a finished resource and a finished blob. On a failed write _exit skips the
        // destructors and exit handlers copied from the parent.
        if (::write(reportFd, &number, sizeof number) != sizeof number)
            ::_exit(2);
    }
}

int countRows(SQLite::Database& database, const std::string& sql) {
    SQLite::Statement query(database, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

// Lets a writer child run until it has finished `atLeast` changes, then kills it at a random moment
// within a change; returns the last change it reported finished.
int killWriterWithinAChange(testing::CacheRig& rig, int atLeast, unsigned seed) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        ::close(pipeFds[0]);
        writeUntilKilled(rig, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    // Stays -1 if the child ends before its first report.
    int lastFinished = -1;
    auto reportedAt = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration interval{};
    while (lastFinished < atLeast) {
        // The parent has closed its own write end, so a child that dies early gives end of file
        // here instead of blocking the read for ever.
        if (::read(pipeFds[0], &lastFinished, sizeof lastFinished) != static_cast<ssize_t>(sizeof lastFinished))
            break;
        const auto now = std::chrono::steady_clock::now();
        interval = now - reportedAt;
        reportedAt = now;
    }
    std::mt19937 random(seed);
    // The gap between the last two reports estimates how long one change takes. With a gap of 10
    // ms the kill falls 0.5 to 9.5 ms after the last report read.
    std::this_thread::sleep_for(interval * std::uniform_real_distribution<double>(0.05, 0.95)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Shows that the signal ended the child, not an exit of its own.
    EXPECT_TRUE(WIFSIGNALED(status));
    int reported = lastFinished;
    // Reports sent between the last read and the kill count as finished too. The child has been
    // reaped, so the drained pipe gives end of file and the loop ends.
    while (::read(pipeFds[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported))
        lastFinished = reported;
    ::close(pipeFds[0]);
    return lastFinished;
}

TEST(CacheCrash, AKilledWriterLeavesEveryFinishedChangeAndNoHalfOne) {
    for (unsigned round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testing::CacheRig rig;
        const int lastFinished = killWriterWithinAChange(rig, 20, std::random_device()());
        rig.start();
        for (int number = 0; number <= lastFinished; ++number) {
            const auto expected = manifestNumber(number);
            const auto stored = rig.resources->get(expected.id);
            ASSERT_TRUE(stored) << number;
            EXPECT_EQ(stored->tags.size(), static_cast<std::size_t>(kTags)) << number;
            EXPECT_EQ(stored->dependencies.size(), static_cast<std::size_t>(kDependencies)) << number;
            ASSERT_TRUE(rig.assets->get(expected.assets[0].key())) << number;
        }
        // Whatever the writer had begun after that is there whole or not at all.
        auto resources = rig.open(rig.resourcesPath());
        // After a last report of 20 there are 21 rows, or 22 if the next resource was stored but
        // not yet reported; 22 rows need 440 tags.
        const int rows = countRows(resources, "SELECT count(*) FROM resources");
        EXPECT_EQ(countRows(resources, "SELECT count(*) FROM tags"), kTags * rows);
        EXPECT_EQ(countRows(resources, "SELECT count(*) FROM dependencies"), kDependencies * rows);
        SQLite::Statement check(resources, "PRAGMA integrity_check");
        ASSERT_TRUE(check.executeStep());
        EXPECT_EQ(check.getColumn(0).getText(), "ok");
    }
}

}  // namespace cache_crash_test
}  // namespace kestrane::cdsa::data::cache
