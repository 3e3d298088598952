/*
 * Checks that the registry holds one pointer per service type, refuses a second one, and lets go
 * only of the pointer it holds. It is reached through static calls, so the final remove also
 * leaves the type unregistered for a repeated run.
 */
#include "kestrane/core/ServiceRegistry.hpp"

#include <gtest/gtest.h>

namespace service_registry_test {

using kestrane::core::ServiceRegistry;

struct Service {
    virtual ~Service() = default;
};

TEST(ServiceRegistry, TheFirstRegistrationWinsUntilItIsRemoved) {
    Service first, second;
    EXPECT_EQ(ServiceRegistry::lookup<Service>(), nullptr);
    EXPECT_TRUE(ServiceRegistry::registerService<Service>(&first));
    EXPECT_FALSE(ServiceRegistry::registerService<Service>(&second));
    EXPECT_EQ(ServiceRegistry::lookup<Service>(), &first);
    EXPECT_FALSE(ServiceRegistry::remove<Service>(&second));  // only the registered pointer removes it
    EXPECT_TRUE(ServiceRegistry::remove<Service>(&first));
    EXPECT_EQ(ServiceRegistry::lookup<Service>(), nullptr);
}

}  // namespace service_registry_test
