#pragma once

#include <cstdint>
#include <string>

namespace kestrane::ai {

// A Lumbra voice's "_cfg.dat": JSON, read from the decrypted file's text.
struct LumbraConfig {
    std::int32_t sampleRate = 0;  // "sr"
    bool latency = false;
    std::int32_t es = 0;
    std::wstring mw;
    bool dnnF0 = false;
    float f0Maximum = 0, f0Minimum = 0, f0Mean = 0, f0StandardDeviation = 0;
};

// Throws KsParseError naming the file for text that is not JSON ("Invalid JSON, the structure is not valid - "
// and the parser's explanation), a missing section or required key or a value of the wrong kind; the
// record is left as it was then.
void parseLumbraConfig(const std::wstring& path, const std::u16string& text, LumbraConfig& config);

// The record and its reader under the names the voice's file handler knows them by.
using LumbraModelSettings = LumbraConfig;
inline constexpr auto& readLumbraModelSettings = parseLumbraConfig;

}  // namespace kestrane::ai
