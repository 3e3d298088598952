#include "kestrane/rendeval/Message.hpp"

#include <array>

namespace kestrane::rendeval {

std::string_view messageKindName(MessageKind kind) {
    static constexpr std::array<std::string_view, 4> kNames{"data", "AppMessage", "BusMessage", "Quit"};
    const auto index = static_cast<std::uint64_t>(kind);
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

}  // namespace kestrane::rendeval
