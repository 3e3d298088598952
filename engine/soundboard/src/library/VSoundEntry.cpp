/*
 * Keeps one sound's path, decoded file, load state and time of last use. load fills the file once,
 * touch renews the time, and isExpired weighs both state and age. The path has a mutex of its own,
 * so it can be read or changed while a load is running.
 */
#include "kestrane/soundboard/VSoundEntry.hpp"

#include "../SoundboardErrors.hpp"

namespace kestrane::soundboard {

VSoundEntry::VSoundEntry(std::filesystem::path path, const AudioFileLoader* loader, std::string id,
                         std::int32_t sampleRate, const SoundClock& clock)
    : path_(std::move(path)), loader_(loader), id_(std::move(id)), sampleRate_(sampleRate), clock_(clock) {}

VSoundEntry::~VSoundEntry() { state_.store(SoundLoadState::Released, std::memory_order_release); }

std::filesystem::path VSoundEntry::getPath() const {
    const std::lock_guard lock(pathMutex_);
    return path_;
}

void VSoundEntry::setPath(std::filesystem::path path) {
    const std::lock_guard lock(pathMutex_);
    path_ = std::move(path);
}

// A second caller waits for the lock, then finds the sound loaded and returns 0. When no data
// arrives the result is -1 and the state stays unchanged, so a later call tries again.
int VSoundEntry::load() {
    const std::lock_guard lock(loadMutex_);
    if (isLoaded()) {
        return 0;
    }
    if (loader_ == nullptr) {
        raiseSoundboard<exceptions::SoundboardException>("The sound ", id_, " has no file loader");
    }
    soundFile_.reset();
    soundFile_.load(loader_, getPath(), true);
    if (!soundFile_.hasData()) {
        return -1;
    }
    lastUsed_.store(clock_.nowSeconds(), std::memory_order_relaxed);
    // Set last, with release order, so that a thread which sees Loaded through an acquire read
    // also sees the file's data.
    state_.store(SoundLoadState::Loaded, std::memory_order_release);
    return 0;
}

void VSoundEntry::touch() { lastUsed_.store(clock_.nowSeconds(), std::memory_order_relaxed); }

bool VSoundEntry::isExpired(std::int64_t maxAgeSeconds, bool expiryEnabled, long useCount) const {
    const SoundLoadState state = getState();
    if (state == SoundLoadState::Released) {
        return true;
    }
    // A use count of 1 means that nobody but the library holds the entry. Last used at 1000 with a
    // maximum age of 300, it expires at 1300.
    return useCount == 1 && state != SoundLoadState::NotLoaded && expiryEnabled &&
           clock_.nowSeconds() - getLastUsed() >= maxAgeSeconds;
}

}  // namespace kestrane::soundboard
