#pragma once

// The bus addresses a headless program prints at start.
#include "BusTestSupport.hpp"
#include "ProgramFolder.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <regex>

namespace kestrane::desktoptest {

// Waits until the program's output names its bus; nothing when it never does.
inline std::optional<bustest::BusAddresses> printedBusAddresses(const std::filesystem::path& output) {
    using namespace std::chrono_literals;
    const std::regex printed("subscribers connect to (\\S+), publishers to (\\S+)\n");
    bustest::BusAddresses bus;
    const bool found = testing::eventually([&] {
        const auto text = readText(output);
        std::smatch match;
        if (!std::regex_search(text, match, printed))
            return false;
        bus = {match[1], match[2]};
        return true;
    }, 60s);
    return found ? std::optional(bus) : std::nullopt;
}

}  // namespace kestrane::desktoptest
