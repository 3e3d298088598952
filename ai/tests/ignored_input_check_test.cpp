#include "kestrane/ai/IgnoredInputCheck.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ignored_input_check_test {

using kestrane::ai::IgnoredInputCheck;

constexpr int rate = 48000;
constexpr std::size_t block = 256;

// Blocks of a steady input level, the model's output at a steady peak (none: no output yet) from the block
// given on; whether the check ever calls the output one that ignores its input.
bool ignored(float inputLevel, std::size_t blocks, float outputPeak, std::size_t outputFrom = 0) {
    IgnoredInputCheck check(rate);
    const std::vector<float> input(block, inputLevel);
    const std::vector<float> output(block, outputPeak);
    bool seen = false;
    for (std::size_t b = 0; b < blocks; ++b) {
        seen = check.ignoresItsInput(input.data(), b >= outputFrom ? output.data() : nullptr, block) || seen;
    }
    return seen;
}

TEST(IgnoredInputCheck, OutputBeyondFullScaleAfterAQuarterSecondOfSilenceIgnoresTheInput) {
    const std::size_t quarter = rate / 4 / block;  // 46 whole blocks are just under a quarter of a second
    const struct {
        const char* what;
        float inputLevel;
        std::size_t blocks;
        float outputPeak;
        std::size_t outputFrom;
        bool expected;
    } cases[] = {
        {"loud out of a quarter second of silence", 0.0f, quarter + 2, 1.5f, 0, true},
        {"loud within the quarter second: a word still on its way out", 0.0f, quarter, 1.5f, 0, false},
        {"within full scale out of silence", 0.0f, 400, 1.0f, 0, false},
        {"loud from a quiet input above -60 dBFS", 2.0e-3f, 400, 3.0f, 0, false},
        {"silence counted while there is no output yet", 0.0f, quarter + 2, 1.5f, quarter + 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ignored(c.inputLevel, c.blocks, c.outputPeak, c.outputFrom), c.expected) << c.what;
    }
}

TEST(IgnoredInputCheck, SoundInTheInputOrARestartStartsTheSilenceAgain) {
    IgnoredInputCheck check(rate);
    const std::vector<float> silence(block, 0.0f), speech(block, 0.3f), loud(block, 2.0f);
    for (int b = 0; b < 60; ++b) {
        check.ignoresItsInput(silence.data(), nullptr, block);
    }
    check.ignoresItsInput(speech.data(), loud.data(), block);
    EXPECT_FALSE(check.ignoresItsInput(silence.data(), loud.data(), block));
    for (int b = 0; b < 60; ++b) {
        check.ignoresItsInput(silence.data(), nullptr, block);
    }
    check.restart();
    EXPECT_FALSE(check.ignoresItsInput(silence.data(), loud.data(), block));
}

}  // namespace ignored_input_check_test
