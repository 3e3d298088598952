#include "kestrane/bus/SemanticVersion.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace kestrane::agents::bus {

namespace {
constexpr std::array<std::string_view, 3> kPreReleaseNames{"alpha", "beta", "rc"};

// Reads one decimal component of 0 to 255 from the front of text, consuming it.
std::optional<std::uint8_t> takeComponent(std::string_view& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value > 255)
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return static_cast<std::uint8_t>(value);
}

bool takeSeparator(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator)
        return false;
    text.remove_prefix(1);
    return true;
}
}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    const auto major = takeComponent(text);
    if (!major || !takeSeparator(text, '.'))
        return std::nullopt;
    const auto minor = takeComponent(text);
    if (!minor || !takeSeparator(text, '.'))
        return std::nullopt;
    const auto patch = takeComponent(text);
    if (!patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    version.preRelease = PreReleaseKind::None;
    if (text.empty())
        return version;

    if (!takeSeparator(text, '-'))
        return std::nullopt;
    const std::string_view kindText = text.substr(0, text.find('.'));
    std::size_t kind = 0;
    while (kind < kPreReleaseNames.size() && kPreReleaseNames[kind] != kindText)
        ++kind;
    if (kind == kPreReleaseNames.size())
        return std::nullopt;
    version.preRelease = static_cast<PreReleaseKind>(kind);
    text.remove_prefix(kindText.size());
    if (text.empty())
        return version;

    if (!takeSeparator(text, '.'))
        return std::nullopt;
    const auto number = takeComponent(text);
    if (!number || !text.empty())
        return std::nullopt;
    version.preReleaseNumber = *number;
    return version;
}

std::string SemanticVersion::toString() const {
    std::string text = fmt::format("{}.{}.{}", major, minor, patch);
    const auto kind = static_cast<std::size_t>(preRelease);
    if (kind < kPreReleaseNames.size()) {
        text += fmt::format("-{}", kPreReleaseNames[kind]);
        if (preReleaseNumber != 0)
            text += fmt::format(".{}", preReleaseNumber);
    }
    return text;
}

}  // namespace kestrane::agents::bus
