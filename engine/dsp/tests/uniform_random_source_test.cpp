/*
 * Checks that a uniform random source stays within its range, fills it evenly and repeats exactly
 * after reseeding. Sources that were not reseeded must differ from each other.
 */
#include "kestrane/dsp/UniformRandomSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using kestrane::dsp::UniformRandomSource;

namespace uniform_random_source_test {

std::vector<float> draws(UniformRandomSource& source, std::size_t count) {
    std::vector<float> out(count);
    for (float& v : out)
        v = source();
    return out;
}

TEST(UniformRandomSource, InstancesDrawDifferentSequencesUntilReseeded) {
    UniformRandomSource a(-1.0f, 1.0f), b(-1.0f, 1.0f);
    EXPECT_NE(draws(a, 16), draws(b, 16));
    a.reseed(1234);
    b.reseed(1234);
    // The standard twister holds 624 words, so 2000 draws pass through several regenerations.
    EXPECT_EQ(draws(a, 2000), draws(b, 2000));  // across a regeneration of the twister state
}

TEST(UniformRandomSource, DrawsCoverTheRangeEvenly) {
    UniformRandomSource source(-1.0f, 1.0f);
    const auto values = draws(source, 200000);
    int buckets[10] = {};
    for (float v : values) {
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        // A draw of exactly 1.0 would give index 10, so it is counted in the last bucket.
        ++buckets[std::min(9, static_cast<int>((v + 1.0f) * 5.0f))];
    }
    // The count's standard deviation is about 134, so 800 allows roughly six of them.
    for (int count : buckets)
        EXPECT_NEAR(count, 20000, 800);
}

TEST(UniformRandomSource, EmptyRangeGivesItsValue) {
    UniformRandomSource source(0.25f, 0.25f);
    for (float v : draws(source, 100))
        EXPECT_EQ(v, 0.25f);
}

TEST(UniformRandomSource, ReseedingMatchesTheStandardTwister) {
    UniformRandomSource source(0.0f, 1.0f);
    source.reseed(5489);
    // The first output of the default-seeded standard engine is 3499211612.
    EXPECT_FLOAT_EQ(source(), 3499211612.0f / 4294967296.0f);
}

}  // namespace uniform_random_source_test
