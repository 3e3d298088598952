#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::core {

// A related voice document named by the header of a package document.
struct VoicePackageEntry {
    static constexpr std::int32_t up = 1;
    static constexpr std::int32_t down = 2;

    std::int32_t direction = 0;
    std::string fileName;  // UTF-8, relative to the content folder
};

// The related documents of one voice package, in document order, with their up and down counts.
struct VoicePackageList {
    std::int32_t upCount = 0;
    std::int32_t downCount = 0;
    std::vector<VoicePackageEntry> entries;

    void add(VoicePackageEntry entry);
    void clear();
};

}  // namespace kestrane::core
