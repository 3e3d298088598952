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

std::string_view VoicePackageContent::readEntry(std::string_view name) {
    if (loadingThread_.load() != std::this_thread::get_id()) {
        return {};
    }
    return archive_.readEntry(name);
}

}  // namespace kestrane::core
