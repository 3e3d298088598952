/*
 * Checks the integer, uniform, normal and sequence generators. The first three draw as soon as id
 * 2 is set, and the number is read back from id 1 without a commit; ids 3 and 4 hold the bounds.
 * The sequence instead draws on id 1, picks from a list of values by a list of weights, and pushes
 * through DrivenParameter at the commit. Refused or conflicting settings must leave a usable
 * generator behind.
 */
#include "ParameterDriver.hpp"

#include "kestrane/testing/EngineLogCapture.hpp"

#include "kestrane/parameters/VAudioParameterRandom.hpp"
#include "kestrane/parameters/VAudioParameterRandomSequence.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace kestrane::core::parameters;
using kestrane::core::EngineLog;

namespace random_generator_parameters_test {

// `count` triggered draws.
template <class Parameter>
std::vector<float> draws(Parameter& parameter, int count) {
    std::vector<float> drawn;
    for (int i = 0; i < count; ++i) {
        parameter.setParameter(2, 1.0f);
        drawn.push_back(parameter.getValueById(1));
    }
    return drawn;
}

TEST(RandomInteger, DrawsWithinTheBoundsAndAnInvertedMinimumDropsToTheMaximum) {
    VAudioParameterRandomInteger random({});
    for (float value : draws(random, 100)) {
        EXPECT_TRUE(value == 0.0f || value == 1.0f);
    }
    // With the maximum at 1, a minimum of 5 is inverted and falls to 1, leaving 1 as the one
    // possible draw.
    random.setParameter(4, 1.0f);
    random.setParameter(3, 5.0f);
    EXPECT_EQ(std::set<float>({1.0f}), [&] {
        // Drawn once and kept, since begin and end must come from the same vector.
        const auto drawn = draws(random, 20);
        return std::set<float>(drawn.begin(), drawn.end());
    }());
}

TEST(RandomInteger, BoundsBeyondTheSettingsRangeStillReachTheDraws) {
    VAudioParameterRandomInteger random({});
    random.setParameter(3, -5000.0f);
    EXPECT_EQ(random.getValueById(1) >= -5000.0f, true);
    bool belowSettings = false;
    for (float value : draws(random, 200)) {
        EXPECT_GE(value, -5000.0f);
        EXPECT_LE(value, 1.0f);
        // About four fifths of the integers from -5000 to 1 lie below -1000, so 200 even draws
        // without one are practically impossible unless the bound was cut.
        belowSettings = belowSettings || value < -1000.0f;
    }
    EXPECT_TRUE(belowSettings);
}

TEST(RandomInteger, TheHistoryMakesEveryFourDrawsAPermutation) {
    VAudioParameterRandomInteger random({});
    random.setParameter(4, 3.0f);
    random.setParameter(5, 10.0f);  // cut to the span, 3, at the next draw
    const std::vector<float> drawn = draws(random, 60);
    // A history of 3 keeps a draw different from the three before it, so four in a row from 0 to 3
    // must contain each number once. The windows overlap, which also catches repeats across blocks
    // of four.
    for (std::size_t i = 3; i + 4 <= drawn.size(); ++i) {
        EXPECT_EQ(std::set<float>(drawn.begin() + i, drawn.begin() + i + 4), (std::set<float>{0, 1, 2, 3})) << i;
    }
}

TEST(RandomUniform, DrawsBelowTheUpperBound) {
    VAudioParameterRandomUniform random({});
    random.setParameter(3, -2.0f);
    random.setParameter(4, 3.0f);
    for (float value : draws(random, 300)) {
        EXPECT_GE(value, -2.0f);
        EXPECT_LT(value, 3.0f);
    }
    EXPECT_EQ(random.getTypeName(), "VAudioParameterRandomUniform");
}

// The node switch ids are taken without effect; the base's value, default and range ids are not the
// random types' settings and leave the drawn value alone.
TEST(RandomGenerators, TakeOnlyTheirOwnIdsBesideTheNodeSwitches) {
    VAudioParameterRandomUniform random({});
    random.setParameter(VAudioParameterRandomUniform::triggerId, 1.0f);
    // Kept as the reference: the settings below must neither draw again nor overwrite it.
    const float drawn = random.getValueById(baseids::value);
    for (const int id : {0, 1, 100}) {
        EXPECT_EQ(random.setParameter(id, 5.0f), id);
    }
    for (const int id : {101, 102, 103, 104}) {
        EXPECT_EQ(random.setParameter(id, 5.0f), -1) << id;
    }
    EXPECT_EQ(random.getValueById(baseids::value), drawn);
    EXPECT_EQ(random.getParameterId(attributes::value), -1);
}

TEST(RandomGenerators, TheSameSeedGivesTheSameSequence) {
    auto sequence = [](int seed) {
        VAudioParameterRandomNormal random({});
        // A new generator is built and seeded before its first draw, so the two runs share no
        // state and can be compared exactly.
        random.setParameter(6, static_cast<float>(seed));
        random.setParameter(3, -3.0f);
        random.setParameter(4, 3.0f);
        return draws(random, 30);
    };
    EXPECT_EQ(sequence(3), sequence(3));
    EXPECT_NE(sequence(3), sequence(4));
}

TEST(RandomNormal, NarrowBoundsAreWidenedDownwardWithAWarning) {
    EngineLogCapture log;
    VAudioParameterRandomNormal random({});
    random.setName("Wobble");
    random.setParameter(3, 0.0f);
    // The span of 0.05 is under the least allowed 0.1, so the minimum moves to 0.05 - 0.1 = -0.05
    // while the maximum stays.
    random.setParameter(4, 0.05f);
    EngineLog::flushQueued();
    EXPECT_TRUE(
        log.contains("VAudioParameterRandomNormal::updateRandomGeneratorRange => Due the way normal distributions "
                     "are truncated to fit limits, it's not safe to set min and max values that are apart by "
                     "less than 0.1. Wobble parametermin value has been set to -0.05"));
    for (float value : draws(random, 200)) {
        EXPECT_GE(value, -0.05f);
        EXPECT_LE(value, 0.05f);
    }
}

TEST(RandomNormal, UnconfiguredDrawsTruncateMeanOneDeviationFiveToTheUnitRange) {
    VAudioParameterRandomNormal random({});
    for (float value : draws(random, 200)) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
}

TEST(RandomNormal, RefusesADeviationOfZeroOrBelow) {
    EngineLogCapture log;
    VAudioParameterRandomNormal random({});
    random.setName("Wobble");
    random.setParameter(8, 0.5f);
    // The id is returned even though the deviation is refused; the return value says that the id
    // is known, not that the number was taken.
    EXPECT_EQ(random.setParameter(8, 0.0f), 8);
    random.setParameter(8, -1.0f);
    EngineLog::flushQueued();
    EXPECT_TRUE(log.anyContains("Wobble keeps 0.5"));
    random.setParameter(3, -100.0f);
    random.setParameter(4, 100.0f);
    for (float value : draws(random, 100)) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(RandomNormal, AMeanFarOutsideTheBoundsDrawsWithoutHanging) {
    VAudioParameterRandomNormal random({});
    // The nearer bound, 1, is 99 below the mean, or 9900 deviations of 0.01, so redrawing until a
    // number fits would practically never end.
    random.setParameter(7, 100.0f);
    random.setParameter(8, 0.01f);
    for (float value : draws(random, 50)) {
        EXPECT_EQ(value, 1.0f);  // the redraws give up and clamp to the nearer bound
    }
}

TEST(RandomSequence, WeightsChooseTheValues) {
    VAudioParameterRandomSequence sequence({});
    DrivenParameter driven(sequence);
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), (std::vector<float>{0.0f}));  // no list yet: the value unchanged
    sequence.setParameterEx(2, "1|2|3", "");
    // Only the third weight is above zero, so the draw is certain to be 3 and the test does not
    // depend on the seed.
    sequence.setParameterEx(3, "0|0|1", "");
    for (int i = 0; i < 20; ++i) {
        sequence.setParameter(1, 1.0f);
        EXPECT_EQ(driven.commit(), (std::vector<float>{3.0f}));
    }
    sequence.setParameterEx(3, "1|1", "");  // two weights for three values: nothing is installed
    sequence.setParameterEx(2, "4|5|6", "");
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), (std::vector<float>{3.0f}));
}

TEST(RandomSequence, RefusesWeightsThatCannotBeDrawn) {
    EngineLogCapture log;
    for (const char* weights : {"-1|2", "0|0", "1|nan"}) {
        VAudioParameterRandomSequence sequence({});
        DrivenParameter driven(sequence);
        sequence.setParameterEx(2, "7|8", "");
        sequence.setParameterEx(3, "0|1", "");
        // The three cases are a negative weight, a sum of zero and a weight that is not a number.
        sequence.setParameterEx(3, weights, "");
        sequence.setParameterEx(2, "1|2", "");
        sequence.setParameter(1, 1.0f);
        // The pair 7|8 with 0|1 is still drawn, which gives 8. Had the new values been joined to
        // the old weights, the result would be 2.
        EXPECT_EQ(driven.commit(), (std::vector<float>{8.0f})) << weights;
    }
    EngineLog::flushQueued();
    EXPECT_TRUE(log.anyContains("refuses the weights [0|0]"));
}

TEST(RandomSequence, ANumberSetAsValuesBecomesOneItem) {
    VAudioParameterRandomSequence sequence({});
    DrivenParameter driven(sequence);
    // The weights may come before the values; the pair takes effect once both have the same
    // length.
    sequence.setParameterEx(3, "1", "");
    sequence.setParameter(2, 0.5f);
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), (std::vector<float>{0.5f}));
    EXPECT_EQ(sequence.getParameterId("seed"), 4);
}

}  // namespace random_generator_parameters_test
