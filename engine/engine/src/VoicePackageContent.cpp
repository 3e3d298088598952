/*
 * Mounts a zip voice package in the archive for as long as a Load object lives, and serves its
 * entries only to the thread that began the load. The destructor shuts readers out first, by
 * storing the id that belongs to no running thread, then removes the container and clears the
 * cache.
 */
#include "kestrane/engine/VoicePackageContent.hpp"

#include <string>

namespace kestrane::core {

VoicePackageContent::Load::Load(VoicePackageContent& content, std::int32_t containerId)
    : content_(content), containerId_(containerId) {
    content_.loadingThread_.store(std::this_thread::get_id());
}

VoicePackageContent::Load::~Load() {
    content_.loadingThread_.store(std::thread::id());
    if (holdsContainer()) {
        content_.archive_.removeContainer(containerId_);
    }
    content_.archive_.clearCache();
}

VoicePackageContent::Load VoicePackageContent::beginLoad(std::string_view package) {
    const std::int32_t containerId =
        soundboard::isZipData(package) ? archive_.addContainer(std::string(package)) : std::int32_t{-1};
    return Load(*this, containerId);
}

std::string_view VoicePackageContent::readEntry(std::string_view name, std::uint64_t sizeLimit) {
    if (loadingThread_.load() != std::this_thread::get_id()) {
        return {};
    }
    if (const std::string& named = archive_.readEntry(name, sizeLimit); !named.empty()) {
        return named;
    }
    // Packages whose entries lie flat still serve voices that name their files inside folders.
    const std::size_t separator = name.find_last_of("/\\");
    // With no folder in the name the retry would repeat the lookup above, so the result is empty;
    // "voice/a/model.bin" is retried as "model.bin".
    return separator == std::string_view::npos ? std::string_view()
                                               : archive_.readEntry(name.substr(separator + 1), sizeLimit);
}

}  // namespace kestrane::core
