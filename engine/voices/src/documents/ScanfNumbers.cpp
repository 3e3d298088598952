/*
 * Reads numbers at the start of a text with std::from_chars, adding the leading white space and
 * plus sign which that function does not take. Both public functions skip the spaces and then
 * share readLeadingNumber; one demands that the number fills the rest, the other only that there
 * is one.
 */
#include "ScanfNumbers.hpp"

#include <array>
#include <charconv>
#include <limits>

namespace kestrane::core::voice {
namespace {

bool isScanfSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view skipSpaces(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isScanfSpace(text[start])) {
        ++start;
    }
    return text.substr(start);
}

// The length includes the sign, so it can be compared with the size of the whole text: "-2.5dB"
// gives -2.5 and length 4.
struct LeadingNumber {
    double value;
    std::size_t length;
};

// The longest number at the start of the text, sign included ("%lf" accepts a leading "+").
std::optional<LeadingNumber> readLeadingNumber(std::string_view text) {
    std::size_t signLength = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        signLength = 1;
    }
    std::string_view unsignedPart = text.substr(signLength);
    // from_chars accepts a minus itself, so without this test "--5" would pass as 5 and "+-5" as
    // -5.
    if (!unsignedPart.empty() && (unsignedPart.front() == '+' || unsignedPart.front() == '-')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(unsignedPart.data(), unsignedPart.data() + unsignedPart.size(), value);
    if (error == std::errc::invalid_argument) {
        return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(end - unsignedPart.data());
    if (error == std::errc::result_out_of_range) {
        // Still a number, as with "%lf": too large becomes infinity, too small zero.
        const std::string_view digits = unsignedPart.substr(0, length);
        const std::size_t exponent = digits.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < digits.size() && digits[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return LeadingNumber{negative ? -value : value, signLength + length};
}

}  // namespace

std::optional<double> scanWholeNumber(std::string_view text) {
    const std::string_view rest = skipSpaces(text);
    const auto number = readLeadingNumber(rest);
    // White space is skipped only in front: " 12" gives 12, while "12 " has a number of length 2
    // in a text of 3 and gives nothing.
    if (!number || number->length != rest.size()) {
        return std::nullopt;
    }
    return number->value;
}

bool beginsWithNumberOrIsBlank(std::string_view text) {
    const std::string_view rest = skipSpaces(text);
    // "5dB" and a blank text pass, "dB" does not.
    return rest.empty() || readLeadingNumber(rest).has_value();
}

}  // namespace kestrane::core::voice
