#include "kestrane/broker/PublicBroker.hpp"

#include <gtest/gtest.h>

namespace kestrane::broker {
namespace public_broker_config_test {

// The built-in addresses; tests never bind them, so the running program and test runs cannot collide.
TEST(PublicBrokerConfig, DefaultsToTheFixedLocalPorts) {
    EXPECT_EQ(PublicBroker::defaultConfig(),
              nlohmann::json::parse(
                  R"({"brokerPubAddress":"tcp://127.0.0.1:6001","brokerSubAddress":"tcp://127.0.0.1:6000"})"));
}

}  // namespace public_broker_config_test
}  // namespace kestrane::broker
