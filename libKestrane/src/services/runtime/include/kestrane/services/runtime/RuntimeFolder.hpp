#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrane {

struct BusAddresses {
    std::string publish;    // the broker's XPUB side: subscribers connect here
    std::string subscribe;  // the broker's XSUB side: publishers connect here
};

// The user's private folder of the running desktop program: "kestrane" in XDG_RUNTIME_DIR (else
// /run/user/<uid>), created 0700. Holds the single-instance lock and socket and the bus endpoints. Throws
// std::runtime_error when there is no runtime folder, or ours exists but belongs to someone else or others
// may enter it.
std::filesystem::path privateRuntimeFolder();

// The bus the desktop program runs and the tools reach: KESTRANE_BROKER_PUB_ADDRESS and
// KESTRANE_BROKER_SUB_ADDRESS when both are set (TCP for tests and tools), else ipc:// endpoints in the
// private runtime folder, which no other user can reach.
BusAddresses configuredBusAddresses();

}  // namespace kestrane
