#include "kestrane/bus/HexString.hpp"

namespace kestrane::agents::bus {

std::string toHexString(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (std::size_t index = 0; index < length; ++index) {
        text[2 * index] = kDigits[bytes[index] >> 4];
        text[2 * index + 1] = kDigits[bytes[index] & 0x0f];
    }
    return text;
}

}  // namespace kestrane::agents::bus
