#pragma once

#include "BusClient.hpp"

#include <chrono>
#include <memory>

namespace kestrane::tools {

// Plays the desktop's account side on the bus for a content agent that talks to the stand-in service:
// answers the agent's "getAccessToken" with a user and a token made for this run (the stand-in service
// takes any token, and none is built in); an "unauthorizedEvent" replaces the token and announces the
// renewal. Throws std::runtime_error when the broker does not answer.
//
// How a report of a refused token is met: renewed as above; refused as the desktop does when the account
// service turns the renewal down (the failure announced, then the user signed out); or not answered at all,
// as by a desktop that is gone.
enum class Renewal { Granted, Refused, Unanswered };
std::unique_ptr<BusClient> joinAsAccountSide(const BusClient::Addresses& addresses,
                                             std::chrono::milliseconds joinTimeout, Renewal renewal = Renewal::Granted);

}  // namespace kestrane::tools
