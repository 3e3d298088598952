/*
 * Shortens long texts for log lines.
 */
#include "kestrane/json/LogExcerpt.hpp"

namespace kestrane::json {

std::string logExcerpt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t cut = maxBytes;
    // Steps back over continuation bytes (10xxxxxx): "a€" with maxBytes 2 cuts at 1, leaving 3
    // bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... [" + std::to_string(text.size() - cut) + " more bytes not logged]";
}

}  // namespace kestrane::json
