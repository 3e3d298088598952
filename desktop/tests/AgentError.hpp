#pragma once

// An agent's error as the content agent publishes it on the bus of a running program, sent again every
// half second until `done` holds (a subscriber that has just connected misses what came before), at most
// for `bound`. Returns whether `done` came to hold.
#include "BusTestSupport.hpp"
#include "kestrane/bus/Channel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>

namespace kestrane::desktoptest {

inline bool publishAgentErrorUntil(const std::filesystem::path& runtimeFolder, const std::function<bool()>& done,
                                   std::chrono::milliseconds bound) {
    namespace bus = agents::bus;
    const auto folder = runtimeFolder / "kestrane";
    bustest::BusProbe probe({"ipc://" + (folder / "bus-pub").string(), "ipc://" + (folder / "bus-sub").string()});
    const nlohmann::json error{{"type", "error"},
                               {"sourceType", "cds_agent"},
                               {"object", {{"description", "The content service is unreachable"}}}};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        probe.send(bus::Message{{bus::toNumber(bus::Channel::Responses), 2, bus::kProtocolVersion}, error, {}});
        if (bustest::eventually(done, std::chrono::milliseconds(500)))
            return true;
    }
    return false;
}

}  // namespace kestrane::desktoptest
