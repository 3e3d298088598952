/*
 * Keeps both counts in step with entries; any direction other than up counts as down, so callers
 * filter out 0.
 */
#include "kestrane/voices/VoicePackageList.hpp"

namespace kestrane::core {

void VoicePackageList::add(VoicePackageEntry entry) {
    if (entry.direction == VoicePackageEntry::up) {
        ++upCount;
    } else {
        ++downCount;
    }
    entries.push_back(std::move(entry));
}

void VoicePackageList::clear() {
    upCount = 0;
    downCount = 0;
    entries.clear();
}

}  // namespace kestrane::core
