#include "kestrane/audioagent/AudioProcessingEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

// The engine's periodic update runs beside the blocks and applies queued edits to the voice while it holds
// it. A block it meets must never pass the microphone through untouched: a crack of the user's raw voice in
// the changed one. A voice that silences everything shows any such block; the update runs every millisecond.
class SilencingVoiceBesideTheUpdate {
public:
    static constexpr auto updatePeriod = 1ms;
    static constexpr std::size_t frames = 256;

    SilencingVoiceBesideTheUpdate() : engine_(updatePeriod) {}

    void load() {
        ASSERT_EQ(engine_.setSampleRate(48000), 0);
        const std::string silencing = R"({"voice": {"graph": {"items": [
            {"type": "FAudioNodeVolume", "attributes": {"ID": "silence", "volume": 0}}]}}})";
        ASSERT_TRUE(engine_.loadVoice("silencing", "silencing", silencing, "", std::nullopt, {}).ok());
        // Past the volume's smoothing.
        for (int block = 0; block < 100; ++block) {
            processBlock();
        }
    }

    // Whether the processed block carries anything of the microphone's steady 0.5.
    bool processBlock() {
        std::fill(block_.begin(), block_.end(), 0.5f);
        float* in[] = {block_.data()};
        float* out[] = {output_.data()};
        EXPECT_EQ(engine_.process(in, 1, frames), 0);
        EXPECT_EQ(engine_.readStreamingOutput(in, out, 1, frames), 0);
        return std::any_of(output_.begin(), output_.end(), [](float sample) { return sample != 0.0f; });
    }

private:
    AudioProcessingEngine engine_;
    std::vector<float> block_ = std::vector<float>(frames);
    std::vector<float> output_ = std::vector<float>(frames);
};

// While blocks flow the update leaves the voice to the audio thread, which applies the edits itself.
TEST(AudioProcessingEngineUpdate, NoBlockLosesItsVoiceWhileTheUpdateRunsBesideIt) {
    SilencingVoiceBesideTheUpdate run;
    ASSERT_NO_FATAL_FAILURE(run.load());
    std::size_t heard = 0;
    // Long enough for the update to meet many blocks.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        heard += run.processBlock() ? 1 : 0;
    }
    EXPECT_EQ(heard, 0U) << "blocks passed the microphone through";
}

// A block that comes an update period or more after the one before (a starved audio thread, the first block
// after a pause) may meet the update while it holds the voice: it is silent then, not the microphone. The
// gaps vary, so that blocks fall at every point of the update's round. The update holds the voice for
// microseconds of each millisecond, so a block meets it a few times in a second or two: the run is long
// enough for several such meetings.
TEST(AudioProcessingEngineUpdate, ALateBlockThatMeetsTheUpdateNeverCarriesTheMicrophone) {
    SilencingVoiceBesideTheUpdate run;
    ASSERT_NO_FATAL_FAILURE(run.load());
    std::minstd_rand random(7);
    std::uniform_int_distribution<int> gapMicroseconds(1000, 3000);
    std::size_t heard = 0;
    std::size_t blocks = 0;
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapMicroseconds(random)));
        heard += run.processBlock() ? 1 : 0;
        ++blocks;
    }
    EXPECT_EQ(heard, 0U) << "of " << blocks << " late blocks passed the microphone through";
}

}  // namespace
}  // namespace kestrane::audioagent
