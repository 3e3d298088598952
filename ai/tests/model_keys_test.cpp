#include "kestrane/ai/ModelKeys.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace model_keys_test {

std::string refusal() {
    try {
        kestrane::ai::modelKeys();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "accepted";
}

// One test: the pair is read once per process, and only a failed read is tried again.
TEST(ModelKeys, AreReadFromTheSettingsAndRefusedUnlessWholeHex) {
    ::unsetenv("KESTRANE_MODEL_KEY");
    ::unsetenv("KESTRANE_MODEL_IV");
    EXPECT_EQ(refusal(), "The model key setting KESTRANE_MODEL_KEY must hold 64 hexadecimal digits (it holds 0)");
    ::setenv("KESTRANE_MODEL_KEY", std::string(64, 'g').c_str(), 1);
    EXPECT_EQ(refusal(), "The model key setting KESTRANE_MODEL_KEY is not hexadecimal");
    ::setenv("KESTRANE_MODEL_KEY", std::string(64, 'a').c_str(), 1);
    ::setenv("KESTRANE_MODEL_IV", "00", 1);
    EXPECT_EQ(refusal(), "The model key setting KESTRANE_MODEL_IV must hold 32 hexadecimal digits (it holds 2)");

    kestrane::ai::testing::useTestModelKeys();
    const kestrane::ai::ModelKeys& keys = kestrane::ai::modelKeys();
    EXPECT_EQ(keys.key[0], 0x00);
    EXPECT_EQ(keys.key[31], 0x1f);
    EXPECT_EQ(keys.iv[0], 0xf0);
    ::setenv("KESTRANE_MODEL_KEY", std::string(64, 'a').c_str(), 1);
    EXPECT_EQ(kestrane::ai::modelKeys().key[0], 0x00) << "fixed once read";
}

}  // namespace model_keys_test
