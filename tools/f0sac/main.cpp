// f0sac: prints the pitch track of a sound file as the SAC pitch engine hears it, one line per analysed
// frame: the time of the frame in seconds (the engine's delay taken off) and its pitch in cents relative to
// 440 Hz, or "unvoiced". For checking what a voice's pitch tracking will see.
#include "kestrane/signal/F0SacEngine.hpp"

#include <sndfile.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int blockLength = 256;
constexpr int maximumChannels = 64;

// The format must hold exactly one %s, for detail. The returned 1 lets main report and leave in
// one statement.
int fail(const char* format, const char* detail) {
    std::fprintf(stderr, format, detail);
    std::fputc('\n', stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return fail("usage: %s in.wav", argv[0]);
    const char* path = argv[1];
    std::error_code error;
    // The overload with an error code doesn't throw; a missing path simply counts as not regular,
    // as does a directory.
    if (!std::filesystem::is_regular_file(path, error))
        return fail("f0sac: not a regular file: %s", path);

    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    // No handle exists after a failed open, so the reason is asked for with a null one.
    if (file == nullptr)
        return fail("f0sac: cannot read %s", sf_strerror(nullptr));
    // The lower bound keeps the mixing division away from zero; the upper one limits the read
    // buffer to 256 * 64 = 16384 floats. From here on, each early return has to close the file
    // itself.
    if (info.channels < 1 || info.channels > maximumChannels) {
        sf_close(file);
        return fail("f0sac: %s has more channels than the 64 this tool mixes", path);
    }
    kestrane::signal::F0SacEngine engine;
    if (engine.configure(info.samplerate, blockLength, blockLength) != kestrane::signal::F0SacEngine::configured) {
        sf_close(file);
        std::fprintf(stderr,
                     "f0sac: sample rate %d Hz is not supported (8000, 11025, 12000, 16000, 22050, 24000, "
                     "32000, 44100 or 48000 Hz); resample the file first\n",
                     info.samplerate);
        return 1;
    }
    const double delaySeconds = static_cast<double>(engine.getDelaySamples()) / info.samplerate;
    std::vector<float> interleaved(static_cast<std::size_t>(blockLength) * info.channels);
    std::vector<float> mono(blockLength);
    long long position = 0;
    std::printf("# seconds cents (%d Hz, delay %u samples)\n", info.samplerate, engine.getDelaySamples());
    while (true) {
        // Counts frames, not single samples: one frame holds a value for each channel.
        const sf_count_t read = sf_readf_float(file, interleaved.data(), blockLength);
        if (read <= 0)
            break;
        // A short last block is filled up with silence, so the engine gets 256 samples every time.
        // A file of 1000 frames ends with a block of 232 frames and 24 zeros.
        for (int i = 0; i < blockLength; ++i) {
            float sum = 0.0f;
            if (i < read) {
                for (int c = 0; c < info.channels; ++c)
                    sum += interleaved[static_cast<std::size_t>(i) * info.channels + c];
            }
            mono[i] = sum / static_cast<float>(info.channels);
        }
        // Advanced before compute, so a block that yields no pitch still moves the clock. The time
        // is that of the block's end: at 44100 Hz the third block gives 768 / 44100 = 0.0174 s,
        // less the delay, and is negative while the delay is the larger.
        position += blockLength;
        float cents = 0.0f;
        if (engine.compute(mono.data(), cents, 1) != 1)
            continue;
        const double seconds = static_cast<double>(position) / info.samplerate - delaySeconds;
        // -FLT_MAX is a marker and not a measured pitch, so an exact comparison is right here.
        if (cents == -FLT_MAX) {
            std::printf("%.4f unvoiced\n", seconds);
        } else {
            std::printf("%.4f %.1f\n", seconds, cents);
        }
    }
    sf_close(file);
    return 0;
}
