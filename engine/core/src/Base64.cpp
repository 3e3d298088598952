/*
 * Decodes padded Base64 text in groups of four characters, each giving up to three bytes, through
 * a lookup table built at compile time. The decoder gives no partial result: a length that is not
 * a multiple of four or a character outside the alphabet, whitespace included, yields nullopt.
 * Empty text decodes to an empty string.
 */
#include "kestrane/core/Base64.hpp"

#include <array>
#include <cstdint>

namespace kestrane::core {
namespace {

constexpr int invalidDigit = -1;

constexpr std::array<int, 256> makeDigitTable() {
    std::array<int, 256> table{};
    table.fill(invalidDigit);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> digitTable = makeDigitTable();

}  // namespace

std::optional<std::string> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string decoded;
    decoded.reserve(text.size() / 4 * 3);
    for (std::size_t quad = 0; quad < text.size(); quad += 4) {
        const bool lastQuad = quad + 4 == text.size();
        std::size_t padding = 0;
        if (lastQuad) {
            padding = text[quad + 3] == '=' ? (text[quad + 2] == '=' ? 2 : 1) : 0;
        }
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Padding counts as zero bits in the last group; an '=' anywhere else meets the table
            // and is refused. "TWE=" has digits 19, 22, 4 and one pad, so bits is 0x4D6100 and the
            // two bytes "Ma" come out.
            const bool isPadding = i >= 4 - padding;
            const int digit = isPadding ? 0 : digitTable[static_cast<unsigned char>(text[quad + i])];
            if (digit == invalidDigit) {
                return std::nullopt;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        }
        decoded.push_back(static_cast<char>((bits >> 16) & 0xFF));
        if (padding < 2) {
            decoded.push_back(static_cast<char>((bits >> 8) & 0xFF));
        }
        if (padding < 1) {
            decoded.push_back(static_cast<char>(bits & 0xFF));
        }
    }
    return decoded;
}

}  // namespace kestrane::core
