#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::agents::bus {

enum class PreReleaseKind : std::uint8_t { Alpha = 0, Beta = 1, Rc = 2, None = 3 };

// Version of a bus participant: "major.minor.patch", each 0 to 255, optionally followed by
// "-alpha", "-beta" or "-rc" and an optional ".number".
struct SemanticVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 1;
    std::uint8_t patch = 0;
    PreReleaseKind preRelease = PreReleaseKind::None;
    std::uint8_t preReleaseNumber = 0;

    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string toString() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace kestrane::agents::bus
