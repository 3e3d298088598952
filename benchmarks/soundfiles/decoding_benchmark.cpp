// Decoding a thirty-second file of each format and resampling it to 48 kHz, against the codec's own
// command-line decoder on the same file in the same run (its process start and output writing
// included). "ratio" is our time over the tool's.
#include "SoundFixtures.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using Clock = std::chrono::steady_clock;

// Times the loader on one fixture per format and, where a command is given, the matching external
// decoder. Each registered case passes its file and command template by value into the shared
// benchmark function. That function times the loader first, then fills in the path, runs the tool
// through the shell and publishes both times with their ratio.
struct Format {
    const char* file;
    const char* peerCommand;  // "{}" stands for the file; empty when the format has no decoder tool
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Averages over the runs, including the shell that std::system starts. The first non-zero exit
// status ends the series with -1, which the caller treats as failure.
double peerMilliseconds(const std::string& command, int runs) {
    const Clock::time_point start = Clock::now();
    for (int run = 0; run < runs; ++run) {
        if (std::system(command.c_str()) != 0) {
            return -1.0;
        }
    }
    return millisecondsSince(start) / runs;
}

void DecodeAndResample(benchmark::State& state, Format format) {
    FakeAudioFileContext context(48000.0f);
    const AudioFileLoader loader(context);
    const std::filesystem::path path = soundFixtureFolder() / format.file;

    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // A new record each time, so no iteration starts from samples already loaded.
        AudioFileRecord record;
        loader.loadInto(record, path, true);
        benchmark::DoNotOptimize(record.samples.data());
    }
    const double ours = millisecondsSince(start) / static_cast<double>(state.iterations());
    state.counters["ms"] = ours;

    std::string command = format.peerCommand;
    // Without a tool only our own time is reported, with no ratio.
    if (command.empty()) {
        return;
    }
    // Every non-empty command must contain the placeholder: if find() fails, replace() throws. The
    // quotes keep a path with spaces as one shell argument.
    command.replace(command.find("{}"), 2, "'" + path.string() + "'");
    const double peer = peerMilliseconds(command, 3);
    // Catches the -1 of a failed run and also keeps zero out of the division below.
    if (peer <= 0.0) {
        state.SkipWithError(("the peer failed: " + command).c_str());
        return;
    }
    state.counters["peer_ms"] = peer;
    state.counters["ratio"] = ours / peer;
}

BENCHMARK_CAPTURE(DecodeAndResample, wav, Format{"source.wav", ""})->Unit(benchmark::kMillisecond);
// The second argument names the case, as in DecodeAndResample/flac. With no fixed iteration count
// the library may call the function several times while settling on one, and each call runs the
// tool again.
BENCHMARK_CAPTURE(DecodeAndResample, flac, Format{"source.flac", "flac -d -s -c {} > /dev/null"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAndResample, vorbis, Format{"source.ogg", "oggdec -Q -o /dev/null {}"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAndResample, opus, Format{"source.opus", "opusdec --quiet {} /dev/null"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAndResample, mp3, Format{"source.mp3", "lame --decode --silent {} /dev/null"})
    ->Unit(benchmark::kMillisecond);
// Same tool and options as the case above, on a separate file, so the two can be compared
// directly.
BENCHMARK_CAPTURE(DecodeAndResample, mp3_id3, Format{"source-id3.mp3", "lame --decode --silent {} /dev/null"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAndResample, wavpack, Format{"source.wv", "wvunpack -q -y {} -o - > /dev/null"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAndResample, musepack, Format{"source.mpc", "mpcdec {} /dev/null > /dev/null 2>&1"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
