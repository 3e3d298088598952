#pragma once

// The desktop program Kestrane beside a rig's real agents, headless: linked into the rig's folder (it finds
// its kit folder beside its own file), with a private runtime folder there and the rig's broker addresses.
#include "RealAgents.hpp"
#include "kestrane/testing/ProgramLink.hpp"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace kestrane::benchmarks {

// Returns the program to start.
inline std::filesystem::path prepareHeadlessKestrane(const kittest::RealAgents& agents) {
    const auto& folder = agents.folder.path();
    testing::linkProgram(KESTRANE_DESKTOP_PROGRAM, folder / "Kestrane");
    std::filesystem::create_directories(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("KESTRANE_BROKER_PUB_ADDRESS", agents.addresses.publish.c_str(), 1);
    ::setenv("KESTRANE_BROKER_SUB_ADDRESS", agents.addresses.subscribe.c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
    return folder / "Kestrane";
}

}  // namespace kestrane::benchmarks
