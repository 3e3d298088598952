/*
 * Encodes text as base64 in groups of three bytes, padding the last group with '='; empty text
 * gives an empty string.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Standard base64 of a text, as voice documents are stored.
inline std::string base64(std::string_view text) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 characters: "A" gives bits 0x410000, two sextets of 16, hence
            // "QQ==".
            out.push_back(k <= n ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=');
        }
    }
    return out;
}
