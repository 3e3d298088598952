#pragma once

#include <chrono>
#include <functional>

namespace kestrane::cdsa {

// "0.7.37": the agent's version, also the crash-report release.
const char* agentVersion();

// The built-in collections every user has.
inline constexpr const char* kFavoritesCollectionId = "00000000-0000-4000-a000-000000000001";
inline constexpr const char* kMyVoicesCollectionId = "00000000-0000-4000-a000-000000000002";

// How long an orderly teardown may take after Shutdown before the process ends without it.
inline constexpr std::chrono::seconds kTeardownDeadline{10};

// The program: options, crash reporting, configuration, bootstrap, then waits for Shutdown and tears
// the agent down. 0 after --help or an orderly shutdown, 1 otherwise.
int runContentAgent(int argc, char** argv);

}  // namespace kestrane::cdsa
