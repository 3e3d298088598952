#pragma once

#include <atomic>
#include <cstdint>

namespace kestrane::audioagent {

// The devices the agent streams with, shared by its device handlers and the playback engine. The ids are
// written on the bus controller thread only; -1 while none is chosen.
struct AudioDeviceSettings {
    std::atomic<bool> hearMyself{false};
    std::int32_t inputDeviceId = -1;
    std::int32_t monitorDeviceId = -1;
    std::int32_t virtualDeviceId = -1;
};

}  // namespace kestrane::audioagent
