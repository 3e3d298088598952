/*
 * Checks two small helpers: bytes written as hexadecimal text, and the guard that returns a known
 * Environment unchanged and throws for any other value.
 */
#include "kestrane/bus/Environment.hpp"
#include "kestrane/bus/HexString.hpp"

#include <gtest/gtest.h>

#include <array>

namespace kestrane::agents::bus {
namespace helpers_test {

TEST(ToHexString, TwoZeroPaddedLowerCaseDigitsPerByte) {
    // 0x00 and 0x0a need their leading zero, and 0xff and 0xb7 have the top bit set, which a
    // signed conversion would widen.
    const std::array<std::uint8_t, 5> bytes{0x00, 0x0a, 0xff, 0x10, 0xb7};
    EXPECT_EQ(toHexString(bytes.data(), bytes.size()), "000aff10b7");
    EXPECT_EQ(toHexString(bytes.data(), 0), "");
}

TEST(CheckEnvironment, KnownValuesPassUnknownThrow) {
    for (const auto environment : {Environment::kIntegration, Environment::kStaging, Environment::kProduction}) {
        EXPECT_EQ(checkEnvironment(environment), environment);
    }
    try {
        // The cast makes a value outside the three above; the error has to carry its number, 7.
        checkEnvironment(static_cast<Environment>(7));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "New unimplemented Environment value (with numeric representation: 7)");
    }
}

}  // namespace helpers_test
}  // namespace kestrane::agents::bus
