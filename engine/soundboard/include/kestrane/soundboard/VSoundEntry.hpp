#pragma once

#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/soundboard/SoundClock.hpp"
#include "kestrane/soundboard/VSoundFileWrapper.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace kestrane::soundboard {

enum class SoundLoadState : std::int32_t { NotLoaded = 0, Loaded = 1, Released = 2 };

// One decoded sound file of the library, shared by the library and every instance that plays it. It is
// loaded on a control thread; the audio thread only reads its samples, its state and touches it.
class VSoundEntry {
public:
    VSoundEntry(std::filesystem::path path, const AudioFileLoader* loader, std::string id, std::int32_t sampleRate,
                const SoundClock& clock);
    ~VSoundEntry();
    VSoundEntry(const VSoundEntry&) = delete;
    VSoundEntry& operator=(const VSoundEntry&) = delete;

    // 0 when loaded (or already), -1 when the file holds no samples. The loader's exceptions pass
    // through; without a loader it throws SoundboardException. Threads loading one entry at once wait
    // for one decode; entries load independently of each other.
    int load();
    // Last use := now.
    void touch();
    // Released, or held only by the library (`useCount` 1), loaded, and idle for at least maxAgeSeconds.
    bool isExpired(std::int64_t maxAgeSeconds, bool expiryEnabled, long useCount) const;

    const std::string& getId() const { return id_; }
    // Under a lock of their own: a control thread may change the path while another loads the entry.
    std::filesystem::path getPath() const;
    void setPath(std::filesystem::path path);
    // Atomic: a control thread may change it while the audio thread limits a sound at it.
    std::int32_t getSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    void setSampleRate(std::int32_t sampleRate) { sampleRate_.store(sampleRate, std::memory_order_relaxed); }
    SoundLoadState getState() const { return state_.load(std::memory_order_acquire); }
    bool isLoaded() const { return getState() == SoundLoadState::Loaded; }
    std::int64_t getLastUsed() const { return lastUsed_.load(std::memory_order_relaxed); }
    // Holds samples only while loaded; the audio thread renders from it.
    VSoundFileWrapper& getSoundFile() { return soundFile_; }

private:
    mutable std::mutex pathMutex_;
    std::mutex loadMutex_;
    std::filesystem::path path_;
    const AudioFileLoader* loader_;
    VSoundFileWrapper soundFile_;
    std::atomic<SoundLoadState> state_{SoundLoadState::NotLoaded};
    std::atomic<std::int64_t> lastUsed_{0};
    std::string id_;
    std::atomic<std::int32_t> sampleRate_;
    const SoundClock& clock_;
};

}  // namespace kestrane::soundboard
