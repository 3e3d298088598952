#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::agents::bus {

// The header channel of a bus message; SUB sockets filter on its 4-byte big-endian form.
enum class Channel : std::uint32_t {
    Undefined = 0,
    Init = 1,
    Describe = 2,
    Events = 3,
    Commands = 4,
    Responses = 5,
    Content = 6,
    Errors = 7,
    Stats = 8,
};

inline constexpr std::uint32_t kLastChannel = static_cast<std::uint32_t>(Channel::Stats);

constexpr std::uint32_t toNumber(Channel channel) { return static_cast<std::uint32_t>(channel); }

// "Undefined" ... "Stats"; a number above the last channel gives the empty text.
std::string_view channelName(std::uint32_t channel);

}  // namespace kestrane::agents::bus
