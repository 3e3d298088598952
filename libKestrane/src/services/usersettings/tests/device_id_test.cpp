/*
 * Checks that deviceIdFor turns a machine id into a repeatable UUID text that differs from the
 * input, and that it throws on an empty one.
 */
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/services/usersettings/DeviceId.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace device_id_test {

TEST(DeviceId, IsStableAUuidAndNotTheMachineId) {
    const std::string machine = "0b7d7d2e6a5c4c619f330a1c2b3d4e5f";
    const std::string id = deviceIdFor(machine);
    EXPECT_EQ(deviceIdFor(machine), id) << "the same machine is the same device on every run";
    EXPECT_EQ(id.size(), 36U);
    EXPECT_FALSE(agents::bus::Uuid::fromText(id).isNil());
    // Twelve digits and two dashes come before index 14, which is the UUID's version digit.
    EXPECT_EQ(id[14], '4');
    std::string bare = id;
    // The machine id has no dashes, so they must go for the comparison to mean anything.
    std::erase(bare, '-');
    EXPECT_NE(bare, machine);
    EXPECT_NE(deviceIdFor("0b7d7d2e6a5c4c619f330a1c2b3d4e60"), id);
    EXPECT_THROW(deviceIdFor(""), std::invalid_argument);
}

}  // namespace device_id_test
}  // namespace kestrane
