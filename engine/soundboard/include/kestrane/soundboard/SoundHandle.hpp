#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::soundboard {

// The key of a sound: the 64-bit FNV-1a hash of a text (a sound's id, or a file's path in the library).
// 0 means "no sound" in results.
using SoundHandle = std::uint64_t;

constexpr SoundHandle makeSoundHandle(std::string_view text) {
    SoundHandle hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace kestrane::soundboard
