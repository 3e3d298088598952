#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// 16-byte identifier of participants and messages. The all-zero value is the nil UUID, which stands
// for "no valid UUID".
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid generate();

    // The 36-character form grouped 8-4-4-4-12 by dashes, or its 32 digits without any dash; either
    // letter case. Anything else (a dash elsewhere, braces, spaces) gives the nil UUID.
    static Uuid fromText(std::string_view text);

    // 36 characters, lower-case, grouped 8-4-4-4-12.
    std::string toString() const;

    bool isNil() const;
    const Bytes& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace kestrane::agents::bus
