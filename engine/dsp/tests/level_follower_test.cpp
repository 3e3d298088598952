#include "kestrane/dsp/LevelFollower.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kestrane::dsp;

namespace level_follower_test {

constexpr float kSampleRate = 44100.0f;
constexpr std::size_t kBlock = 256;

struct Transitions {
    std::optional<std::size_t> startBlock;
    std::optional<std::size_t> stopBlock;
    int changes = 0;
};

Transitions runBlocks(LevelFollower& follower, const std::vector<float>& signal) {
    Transitions t;
    for (std::size_t block = 0; (block + 1) * kBlock <= signal.size(); ++block) {
        if (!follower.processMono(signal.data() + block * kBlock, kBlock, false))
            continue;
        ++t.changes;
        (follower.isTalking() ? t.startBlock : t.stopBlock) = block;
    }
    return t;
}

void settle(LevelFollower& follower, float level, double seconds) {
    const std::vector<float> block(kBlock, level);
    for (int i = 0; i < static_cast<int>(seconds * kSampleRate / kBlock); ++i)
        follower.processMono(block.data(), kBlock, false);
}

// Spoken words between stretches of digital silence, made by the speech synthesiser and sox.
class SpokenPhrase {
public:
    static constexpr double kLeadingSilence = 1.0;
    static constexpr double kTrailingSilence = 6.0;

    SpokenPhrase() {
        char pattern[] = "/tmp/kestrane-level-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder_ = pattern;
        const std::string wav = (folder_ / "speech.wav").string();
        const std::string raw = (folder_ / "speech.raw").string();
        const std::string command = "espeak-ng -w '" + wav +
                                    "' 'Hello, this is a test of the level follower' && sox '" + wav +
                                    "' -t raw -e floating-point -b 32 -r 44100 -c 1 '" + raw + "' pad " +
                                    std::to_string(kLeadingSilence) + " " + std::to_string(kTrailingSilence);
        if (std::system(command.c_str()) != 0)
            return;
        std::ifstream in(raw, std::ios::binary);
        in.seekg(0, std::ios::end);
        samples_.resize(static_cast<std::size_t>(in.tellg()) / sizeof(float));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(samples_.data()),
                static_cast<std::streamsize>(samples_.size() * sizeof(float)));
    }
    ~SpokenPhrase() {
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    const std::vector<float>& samples() const { return samples_; }

private:
    std::filesystem::path folder_;
    std::vector<float> samples_;
};

TEST(LevelFollower, SpeechStartsAndStopsTalkingOnce) {
    SpokenPhrase phrase;
    const auto& speech = phrase.samples();
    ASSERT_GT(speech.size(), static_cast<std::size_t>(8 * kSampleRate)) << "speech fixture could not be made";

    std::size_t firstVoiced = speech.size(), lastVoiced = 0;
    for (std::size_t i = 0; i < speech.size(); ++i)
        if (std::fabs(speech[i]) > 0.01f)
            firstVoiced = std::min(firstVoiced, i), lastVoiced = i;

    LevelFollower follower(kSampleRate);
    const Transitions t = runBlocks(follower, speech);
    ASSERT_TRUE(t.startBlock && t.stopBlock);
    EXPECT_EQ(t.changes, 2) << "pauses between words must not end the talking";

    // Talking starts within 100 ms of the first voiced sound (the voice level needs a few blocks to
    // climb above -50 dBFS)...
    const std::size_t onsetBlock = firstVoiced / kBlock;
    EXPECT_GE(*t.startBlock, onsetBlock);
    EXPECT_LE(*t.startBlock, onsetBlock + static_cast<std::size_t>(0.1 * kSampleRate / kBlock));
    // ...and ends only after the voice has died away, while the trailing silence lasts.
    EXPECT_GT(*t.stopBlock, lastVoiced / kBlock + static_cast<std::size_t>(0.5 * kSampleRate / kBlock));
    EXPECT_LT(*t.stopBlock, speech.size() / kBlock - 2);
}

TEST(LevelFollower, ToneOverSettledFloorStartsTalkingAtTheFifthBlock) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.001f, 60.0);  // background at -60 dBFS
    ASSERT_FALSE(follower.isTalking());
    const Transitions t = runBlocks(follower, std::vector<float>(10 * kBlock, 0.1f));
    ASSERT_TRUE(t.startBlock);
    EXPECT_EQ(*t.startBlock, 4u);
}

TEST(LevelFollower, DigitalSilenceNeverTalks) {
    LevelFollower follower(kSampleRate);
    EXPECT_EQ(runBlocks(follower, std::vector<float>(kSampleRate * 5, 0.0f)).changes, 0);
}

TEST(LevelFollower, VoiceBelowTheMinimumLevelNeverTalks) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.0f, 10.0);
    const float minus55Db = std::pow(10.0f, -55.0f / 20.0f);
    EXPECT_EQ(runBlocks(follower, std::vector<float>(kSampleRate * 3, minus55Db)).changes, 0);

    follower.setMinimumLevel(60.0f);
    follower.reset();  // restores the default minimum of 50 dB
    EXPECT_EQ(runBlocks(follower, std::vector<float>(kSampleRate * 3, minus55Db)).changes, 0);
}

TEST(LevelFollower, BackgroundIsHeldWhileTalkingAndResumesAfterwards) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.001f, 60.0);
    // A long loud stretch: with a moving floor the follower would stop talking during it.
    const Transitions loud = runBlocks(follower, std::vector<float>(kSampleRate * 20, 0.1f));
    EXPECT_EQ(loud.changes, 1);
    EXPECT_TRUE(follower.isTalking());
    // Back to the background: talking ends, and a second utterance is detected against the same floor.
    const Transitions quiet = runBlocks(follower, std::vector<float>(kSampleRate * 10, 0.001f));
    EXPECT_EQ(quiet.changes, 1);
    const Transitions again = runBlocks(follower, std::vector<float>(10 * kBlock, 0.1f));
    ASSERT_TRUE(again.startBlock);
    EXPECT_LE(*again.startBlock, 5u);
}

TEST(LevelFollower, FreezeHoldsLevelsButStillDecides) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.001f, 60.0);
    const std::vector<float> loud(kBlock, 0.5f);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(follower.processMono(loud.data(), kBlock, true));
    EXPECT_FALSE(follower.isTalking());

    runBlocks(follower, std::vector<float>(20 * kBlock, 0.1f));
    ASSERT_TRUE(follower.isTalking());
    follower.setThreshold(0.99f);  // the decision on the frozen levels now says "not talking"
    EXPECT_TRUE(follower.processMono(loud.data(), kBlock, true));
    EXPECT_FALSE(follower.isTalking());
}

TEST(LevelFollower, ChannelsAndFlagsAreKeptApart) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.001f, 60.0);
    const std::vector<float> loud(kBlock, 0.1f);
    bool changed = false;
    for (int i = 0; i < 10; ++i)
        changed |= follower.process(loud.data(), kBlock, 1, false);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(follower.isTalking());
    follower.resetTalking();
    EXPECT_FALSE(follower.isTalking());
}

TEST(LevelFollower, NotANumberSampleDoesNotPoisonTheLevels) {
    LevelFollower follower(kSampleRate);
    settle(follower, 0.001f, 60.0);
    std::vector<float> block(kBlock, std::numeric_limits<float>::quiet_NaN());
    follower.processMono(block.data(), kBlock, false);
    const Transitions t = runBlocks(follower, std::vector<float>(20 * kBlock, 0.1f));
    EXPECT_TRUE(t.startBlock);
}

}  // namespace level_follower_test
