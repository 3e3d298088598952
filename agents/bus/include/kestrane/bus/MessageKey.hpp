#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace kestrane::agents::bus {

// What a handler answers to: a header channel and an envelope "type".
struct MessageKey {
    std::uint32_t channel = 0;
    std::string type;

    friend auto operator<=>(const MessageKey&, const MessageKey&) = default;
};

}  // namespace kestrane::agents::bus
