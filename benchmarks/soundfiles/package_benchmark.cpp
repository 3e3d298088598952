// Opening and indexing a 50 MB voice package, and reading a 5 MB entry of it.
#include "SoundFixtures.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using namespace kestrane::testing;

constexpr std::size_t entryBytes = 512 * 1024;
constexpr std::size_t entryCount = 100;  // 50 MB
constexpr std::size_t largeEntryBytes = 5 * 1024 * 1024;

// Compressed sound files do not compress further: entries of random bytes, stored.
const std::string& fiftyMegabytePackage() {
    // Built on the first call and kept until exit, so later calls and repeated benchmark runs
    // share one package.
    static const std::string package = [] {
        std::mt19937 generator(11);
        std::vector<ZipEntry> entries;
        for (std::size_t i = 0; i < entryCount; ++i) {
            std::string content(entryBytes, '\0');
            for (char& byte : content)
                byte = static_cast<char>(generator());
            entries.push_back({"sounds/sound-" + std::to_string(i) + ".ogg", std::move(content)});
        }
        return makeZip(entries, false);
    }();
    return package;
}

void OpenAndIndexPackage(benchmark::State& state) {
    const std::string& package = fiftyMegabytePackage();
    for (auto _ : state) {
        // addContainer is given the bytes by move, so each iteration needs its own copy, made with
        // the clock stopped. The archive is destroyed at the end of the loop body with the clock
        // running, so its release is part of the time.
        state.PauseTiming();
        std::string bytes = package;
        ProtectedContentArchive archive;
        state.ResumeTiming();
        archive.addContainer(std::move(bytes));
        benchmark::DoNotOptimize(archive.containerCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(OpenAndIndexPackage)->Unit(benchmark::kMillisecond);

// A 5 MB entry of uncompressed sound, deflated as packaging tools store it.
void ReadFiveMegabyteEntry(benchmark::State& state) {
    std::string sound = readBytes(soundFixtureFolder() / "source.wav");
    // Cuts a longer file or pads a shorter one with zero bytes, so the entry is exactly 5,242,880
    // bytes.
    sound.resize(largeEntryBytes);
    ProtectedContentArchive archive;
    archive.addContainer(makeZip({{"voice.json", "{}"}, {"sound.wav", sound}}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(archive.readEntry("sound.wav").data());
        // Without this the next iteration could be served from the cache instead of reading the
        // entry again; emptying it is timed too.
        archive.clearCache();
    }
    // The rate counts unpacked bytes, not the entry's size in the package.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeEntryBytes));
}
BENCHMARK(ReadFiveMegabyteEntry)->Unit(benchmark::kMillisecond);

}  // namespace
