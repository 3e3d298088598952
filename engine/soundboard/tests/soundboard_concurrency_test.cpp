/*
 * Runs the soundboard on a real audio thread while other threads play, pause, stop and purge
 * sounds, and checks what comes out. AudioThread calls process and the two mixes in a loop from
 * its construction until stop, and hands captured voice output over through atomic flags. The
 * tests wait for a state with waitFor instead of a fixed sleep, then look at the mix, the snapshot
 * or the recorded changes. The soundboard must outlive the AudioThread, so each test declares the
 * rig first. A last test does without the audio thread and holds one file read open to see that
 * the library still serves another.
 */
#include "SoundboardRig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using State = SoundPlayState;

namespace {

// An audio thread that runs the soundboard block by block, like the engine: process, then both mixes
// over a silent voice. On request it keeps the next `capture.size()` samples of the voice output.
class AudioThread {
public:
    // The thread starts in the constructor's body, when the members it uses are already
    // initialised.
    explicit AudioThread(Soundboard& soundboard, std::size_t captureFrames = 0)
        : soundboard_(soundboard), capture_(captureFrames) {
        thread_ = std::thread([this] { run(); });
    }
    // A std::thread destroyed while still joinable ends the program, so leaving a test early has
    // to pass through stop as well.
    ~AudioThread() { stop(); }

    // The joinable check allows a second call, which happens when a test stops the thread and the
    // destructor follows.
    void stop() {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }
    std::size_t blocks() const { return blocks_.load(); }
    // Waits for a fresh capture and returns it.
    std::vector<float> captureVoice() {
        // The done flag is cleared before the request is made. The other way round, a capture
        // finished in between would have its flag wiped, and the loop below would wait forever.
        captured_.store(false);
        capturing_.store(true);
        while (!captured_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The audio thread writes capture_ only while capturing_ is set and clears that flag
        // before it reports the end, so the copy made here does not overlap with a write.
        return capture_;
    }

private:
    void run() {
        std::vector<float> left(256), right(256), monitorLeft(256), monitorRight(256);
        std::size_t filled = 0;
        while (running_.load()) {
            // The voice buffers start each block silent because the mix is added to them; without
            // this the capture would hold the sum of all blocks so far.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            soundboard_.process(256);
            soundboard_.addVoiceMixStereo(left.data(), right.data(), 256);
            soundboard_.addMonitorMixStereo(monitorLeft.data(), monitorRight.data(), 256);
            if (capturing_.load()) {
                // The last block is cut to what is still wanted: a capture of 300 samples takes
                // 256 and then 44. The tests ask for 16384, which is exactly 64 blocks.
                const std::size_t count = std::min<std::size_t>(256, capture_.size() - filled);
                std::copy_n(left.begin(), count, capture_.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += count;
                if (filled == capture_.size()) {
                    // filled and capturing_ are reset before captured_ is set. Once the waiting
                    // thread sees captured_ it may ask again, and a later reset would cancel that
                    // new request.
                    filled = 0;
                    capturing_.store(false);
                    captured_.store(true);
                }
            }
            // Counting at the end of the loop means that a higher count stands for blocks that ran
            // to completion.
            blocks_.fetch_add(1);
        }
    }

    Soundboard& soundboard_;
    std::vector<float> capture_;
    std::atomic<bool> running_{true}, capturing_{false}, captured_{false};
    std::atomic<std::size_t> blocks_{0};
    std::thread thread_;
};

std::size_t playingInSnapshot(VSoundboardPlayer& player) {
    const SoundPlayStateSnapshot snapshot = player.getPlayState();
    return static_cast<std::size_t>(std::count_if(snapshot.begin(), snapshot.end(),
                                                  [](const auto& entry) { return entry.state == State::Playing; }));
}

// Polls every millisecond for up to 30 seconds. The condition is evaluated once more at the end,
// so it has to stay true once reached. A failed ASSERT_TRUE leaves only this function, and the
// calling test goes on.
void waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(condition());
}

class SoundsFromControlThreads : public ::testing::TestWithParam<int> {};

// Several control threads start sounds at once, and each sound has a pitch of its own, so one that
// was lost or mixed up is missing from the spectrum.
TEST_P(SoundsFromControlThreads, EachIsFoundByFrequencyInTheMix) {
    const int count = GetParam();
    SoundboardRig rig;
    std::vector<std::filesystem::path> files;
    // The tones lie 150 Hz apart; 32 of them reach from 300 to 4950 Hz.
    const auto frequency = [](int i) { return 300.0 + 150.0 * i; };
    for (int i = 0; i < count; ++i)
        files.push_back(rig.sine("sound" + std::to_string(i) + ".wav", frequency(i), 1.0));

    AudioThread audio(rig.soundboard, 16384);
    std::vector<std::thread> controls;
    // A single sound needs only one thread; 8 and 32 sounds are shared among four.
    const int threads = std::min(count, 4);
    for (int t = 0; t < threads; ++t) {
        controls.emplace_back([&, t] {
            // Each thread steps by the number of threads: with four, thread 1 plays sounds 1, 5, 9
            // and so on, so no sound is started twice.
            for (int i = t; i < count; i += threads) {
                const SoundHandle handle =
                    rig.soundboard.playSound("sound" + std::to_string(i), files[static_cast<std::size_t>(i)], true,
                                             false, false, 1.0f, true, true, rigSampleRate);
                EXPECT_NE(handle, 0u);
            }
        });
    }
    for (std::thread& control : controls)
        control.join();
    // The capture must not begin until all sounds are playing, or a late one would be missing from
    // part of it.
    waitFor([&] { return playingInSnapshot(rig.soundboard.player()) == static_cast<std::size_t>(count); });

    const std::vector<float> mix = audio.captureVoice();
    for (int i = 0; i < count; ++i)
        EXPECT_GT(toneProminenceDb(mix, frequency(i), 150.0), 15.0) << frequency(i) << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Counts, SoundsFromControlThreads, ::testing::Values(1, 8, 32));

// The transitions an instance can make.
bool isLegal(const RecordedChange& change) {
    // Tells whether the state before the change is one of those listed.
    const auto from = [&](std::initializer_list<State> states) {
        return std::find(states.begin(), states.end(), change.previous) != states.end();
    };
    switch (change.current) {
        case State::Created: return from({State::None, State::Stopped, State::Failed});
        // Besides following Created, Ready may come after Stopping, Stopped or Failed, which
        // covers a sound that is played again without being created anew.
        case State::Ready: return from({State::Created, State::Stopping, State::Stopped, State::Failed});
        case State::Failed: return true;
        // The other states need a live sound before them: Paused to Playing passes, while Stopped
        // to Stopped does not.
        default: return !from({State::None, State::Stopped, State::Failed});
    }
}

// Four threads send random commands to the same eight sounds. Which sounds play is left to chance,
// so the check is that every recorded change is a legal step.
TEST(SoundboardConcurrency, ControlThreadsChangeSoundsWhileTheAudioThreadPlaysThem) {
    SoundboardRig rig;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(rig.sine("sound" + std::to_string(i) + ".wav", 300.0 + 100.0 * i, 0.3));

    AudioThread audio(rig.soundboard);
    std::vector<std::thread> controls;
    for (int t = 0; t < 4; ++t) {
        controls.emplace_back([&, t] {
            // The seed is the thread's number, so each thread draws the same commands in every run
            // and only their interleaving varies.
            std::mt19937 random(static_cast<unsigned>(t));
            for (int step = 0; step < 400; ++step) {
                const int sound = static_cast<int>(random() % 8);
                const std::string id = "sound" + std::to_string(sound);
                // Two of the seven values start a sound, so that the other commands often find one
                // to act on.
                switch (random() % 7) {
                    case 0:
                    case 1:
                        rig.soundboard.playSound(id, files[static_cast<std::size_t>(sound)], random() % 2 == 0, false,
                                                 random() % 2 == 0, 1.0f, true, true, rigSampleRate);
                        break;
                    case 2: rig.soundboard.pauseSound(id); break;
                    case 3: rig.soundboard.resumeSound(id); break;
                    case 4: rig.soundboard.stopSound(id); break;
                    case 5: rig.soundboard.setSoundVolume(id, 0.5f); break;
                    // Purging runs alongside plays of the same files, so releasing and decoding
                    // meet here.
                    default: rig.soundboard.purgeExpiredSounds(); break;
                }
                if (step % 100 == 99)
                    rig.soundboard.stopAllSounds();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (std::thread& control : controls)
        control.join();
    // The stop is refused while the queue is full, so it is repeated until the audio thread has
    // made room. For that the audio thread must still be running.
    while (!rig.soundboard.stopAllSounds())
        std::this_thread::yield();
    waitFor([&] { return rig.soundboard.player().getActiveCount(true) == 0; });
    // The audio thread is joined before the changes are read, so no report can arrive during the
    // loop.
    audio.stop();

    for (const RecordedChange& change : rig.commander.changes()) {
        EXPECT_TRUE(isLegal(change)) << change.soundId << ": " << static_cast<int>(change.previous) << " -> "
                                     << static_cast<int>(change.current);
    }
    EXPECT_GT(audio.blocks(), 10u);
}

TEST(SoundboardConcurrency, ShutdownWaitsForTheAudioThreadAndStopsEverySound) {
    SoundboardRig rig;
    for (int i = 0; i < 8; ++i) {
        const std::string id = "sound" + std::to_string(i);
        rig.soundboard.playSound(id, rig.sine(id + ".wav", 300.0 + 100.0 * i, 0.5), true, false, false, 1.0f, true,
                                 true, rigSampleRate);
    }
    AudioThread audio(rig.soundboard);
    waitFor([&] { return rig.soundboard.player().getActiveCount(false) == 8; });
    rig.soundboard.player().shutdown();  // while the audio thread keeps calling in
    const std::size_t blocksAtShutdown = audio.blocks();
    // At least three more blocks must finish after the shutdown, which shows that the audio thread
    // neither hangs nor crashes when it calls into a player already shut down.
    waitFor([&] { return audio.blocks() > blocksAtShutdown + 2; });
    audio.stop();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.commander.changesOf("sound" + std::to_string(i)).back().current, State::Stopped) << i;
    }
    EXPECT_FALSE(rig.soundboard.isVoiceMuted());
}

// A file context whose files named "slow" take until the test lets them go, as a 20-minute decode or a
// file on a stalled network share would. It holds no package, so nothing is counted across threads.
class StallingContext : public FakeAudioFileContext {
public:
    using FakeAudioFileContext::FakeAudioFileContext;
    // The empty result does not make the load fail: the test expects the slow sound to be loaded
    // once this returns.
    std::string_view readContent(std::string_view path) override {
        // The whole path is searched, so the name "slow" must not occur in the folder of the quick
        // file either.
        if (path.find("slow") != std::string_view::npos) {
            stalled.store(true);
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }
    std::atomic<bool> stalled{false};
    std::atomic<bool> released{false};
};

// One sound that takes long to read holds up no other: another sound is added, decoded and played while
// the slow one is still being read (only the quick one's arrival lets the slow one go on).
TEST(SoundboardConcurrency, ASlowSoundHoldsUpNoOtherSound) {
    ::ScratchFolder folder;
    writeSineWav(folder.path() / "slow.wav", 440.0, 0.5);
    writeSineWav(folder.path() / "quick.wav", 880.0, 0.5);
    StallingContext context(static_cast<float>(rigSampleRate));
    AudioFileLoader loader(context);
    ManualClock clock;
    VSoundboardLibraryImpl library(&loader, clock);
    std::thread slow([&] { library.addSound("slow", folder.path() / "slow.wav", rigSampleRate); });
    // The quick sound is added only once the slow read is known to be under way; otherwise the two
    // might simply run one after the other.
    waitFor([&] { return context.stalled.load(); });
    // The slow read is let go only further down, so if the library made this call wait for it, the
    // test would hang here and not reach a failed check.
    const SoundHandle quick = library.addSound("quick", folder.path() / "quick.wav", rigSampleRate);
    ASSERT_NE(library.getSound(quick), nullptr);
    EXPECT_TRUE(library.getSound(quick)->isLoaded());
    // This has to come before the join, since the slow thread cannot finish until it is set.
    context.released.store(true);
    slow.join();
    EXPECT_TRUE(library.getSound(library.findHandle("slow"))->isLoaded());
}

}  // namespace
