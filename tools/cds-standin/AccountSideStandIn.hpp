#pragma once

#include "BusClient.hpp"

#include <chrono>
#include <memory>

namespace kestrane::tools {

// Plays the desktop's account side on the bus for a content agent that talks to the stand-in service:
// answers the agent's "getAccessToken" with a user and a token made for this run (the stand-in service
// takes any token, and none is built in); an "unauthorizedEvent" replaces the token and announces the
// renewal. Throws std::runtime_error when the broker does not answer.
std::unique_ptr<BusClient> joinAsAccountSide(const BusClient::Addresses& addresses,
                                             std::chrono::milliseconds joinTimeout);

}  // namespace kestrane::tools
