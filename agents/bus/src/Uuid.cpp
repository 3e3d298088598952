#include "kestrane/bus/Uuid.hpp"

#include "kestrane/bus/HexString.hpp"

#include <uuid/uuid.h>

#include <algorithm>

namespace kestrane::agents::bus {

namespace {
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}
}  // namespace

Uuid Uuid::generate() {
    uuid_t raw;
    uuid_generate_random(raw);
    Bytes bytes;
    std::copy(std::begin(raw), std::end(raw), bytes.begin());
    return Uuid(bytes);
}

Uuid Uuid::fromText(std::string_view text) {
    constexpr std::size_t kGroupedLength = 36;
    const bool grouped = text.size() == kGroupedLength;
    if (!grouped && text.size() != 2 * sizeof(Bytes))
        return Uuid{};
    Bytes bytes{};
    std::size_t digits = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const bool dashPlace = grouped && (position == 8 || position == 13 || position == 18 || position == 23);
        if (dashPlace) {
            if (text[position] != '-')
                return Uuid{};
            continue;
        }
        const int value = hexValue(text[position]);
        if (value < 0)
            return Uuid{};
        bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | value);
        ++digits;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    std::string text = toHexString(bytes_.data(), bytes_.size());
    for (const std::size_t dash : {8, 13, 18, 23})
        text.insert(dash, 1, '-');
    return text;
}

bool Uuid::isNil() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace kestrane::agents::bus
