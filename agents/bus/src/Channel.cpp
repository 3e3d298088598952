/*
 * Looks up a channel's name in a table indexed by the channel number.
 */
#include "kestrane/bus/Channel.hpp"

#include <array>

namespace kestrane::agents::bus {

namespace {
constexpr std::array<std::string_view, kLastChannel + 1> kChannelNames{
    "Undefined", "Init", "Describe", "Events", "Commands", "Responses", "Content", "Errors", "Stats"};
}

std::string_view channelName(std::uint32_t channel) {
    // A number past the table's end yields an empty view.
    return channel < kChannelNames.size() ? kChannelNames[channel] : std::string_view{};
}

}  // namespace kestrane::agents::bus
