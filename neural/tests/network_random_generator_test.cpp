// One generator per network, seeded the same way every time.
#include "kestrane/neural/NetworkRandomGenerator.hpp"

#include <gtest/gtest.h>

#include <random>

using kestrane::ai::layers::NetworkRandomGenerator;

// Compares the generator's raw and derived draws with the standard library's Mersenne Twister, and
// checks that generators share no state. Equality is exact for raw outputs, so one skipped or
// extra draw shows up in the next comparison.
TEST(NetworkRandomGenerator, IsTheStandardTwisterFromTheFixedSeed) {
    NetworkRandomGenerator generator;
    std::mt19937 reference(4068);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(generator.next(), reference());
}

TEST(NetworkRandomGenerator, TwoNetworksDrawTheSameSequenceWhateverTheOtherDraws) {
    NetworkRandomGenerator first, second;
    for (int i = 0; i < 10; ++i)
        first.uniform();
    NetworkRandomGenerator fresh;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(second.uniform(), fresh.uniform());
}

TEST(NetworkRandomGenerator, UniformTakesTwoOutputsAndStaysBelowOne) {
    NetworkRandomGenerator generator(7);
    std::mt19937 reference(7);
    for (int i = 0; i < 1000; ++i) {
        const double a = reference();
        const double b = reference();
        const double u = generator.uniform();
        // The first output forms the low 32 bits and the second the high 32 of a 64-bit number,
        // divided by 2^64. Swapping them would change the sequence.
        ASSERT_DOUBLE_EQ(u, (a + b * 4294967296.0) / 18446744073709551616.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    for (int i = 0; i < 1000; ++i) {
        const int v = generator.next15Bits();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}
