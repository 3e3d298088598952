#pragma once

#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/soundboard/SoundClock.hpp"
#include "kestrane/soundboard/SoundHandle.hpp"
#include "kestrane/soundboard/VSoundEntry.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace kestrane::soundboard {

// The decoded sound files a player may play, keyed by the handle of an id text (the facade uses the
// file's full path). Control threads add and look up entries; the audio thread holds entries through
// the sounds it plays. Entries nobody plays are released after an idle time.
class VSoundboardLibrary {
public:
    virtual ~VSoundboardLibrary() = default;

    // Adds or updates the entry of `id` and decodes its file once. Throws SoundboardFileException when
    // the file cannot be decoded or holds no samples, FileNotFoundException when it is missing,
    // SoundboardException when two ids share a handle.
    virtual SoundHandle addSound(std::string_view id, std::filesystem::path path, int sampleRate) = 0;
    // Playing instances keep their reference.
    virtual void removeSound(SoundHandle handle) = 0;
    // Empty when absent or released.
    virtual std::shared_ptr<VSoundEntry> getSound(SoundHandle handle) = 0;
    virtual void clear() = 0;
    virtual std::size_t size() = 0;
    // Erases the entries that are released, or idle for the expiry time and held by nothing else.
    virtual std::size_t purgeExpired() = 0;
    virtual void setExpirySeconds(int seconds) = 0;
    virtual int getExpirySeconds() const = 0;
    virtual void setExpiryEnabled(bool enabled) = 0;
    virtual bool isExpiryEnabled() const = 0;
    // The handle of `id` if an entry has it, else 0.
    virtual SoundHandle findHandle(std::string_view id) = 0;
    virtual SoundHandle makeHandle(std::string_view id) const = 0;
};

class VSoundboardLibraryImpl final : public VSoundboardLibrary {
public:
    explicit VSoundboardLibraryImpl(const AudioFileLoader* loader, const SoundClock& clock = systemSoundClock());

    SoundHandle addSound(std::string_view id, std::filesystem::path path, int sampleRate) override;
    void removeSound(SoundHandle handle) override;
    std::shared_ptr<VSoundEntry> getSound(SoundHandle handle) override;
    void clear() override;
    std::size_t size() override;
    std::size_t purgeExpired() override;
    void setExpirySeconds(int seconds) override { expirySeconds_ = static_cast<std::uint32_t>(seconds); }
    int getExpirySeconds() const override { return static_cast<int>(expirySeconds_); }
    void setExpiryEnabled(bool enabled) override { expiryEnabled_ = enabled; }
    bool isExpiryEnabled() const override { return expiryEnabled_; }
    SoundHandle findHandle(std::string_view id) override;
    SoundHandle makeHandle(std::string_view id) const override { return makeSoundHandle(id); }

private:
    // Whether the loader could decode the file; obfuscated ".dat" files pass unprobed.
    bool canLoadSoundFile(const std::filesystem::path& path) const;
    // The entry of the handle, made or brought up to date under the library's lock; not yet decoded.
    std::shared_ptr<VSoundEntry> enterSound(SoundHandle handle, std::string_view id, std::filesystem::path path,
                                            int sampleRate);

    const AudioFileLoader* loader_;
    const SoundClock& clock_;
    std::mutex mutex_;
    std::unordered_map<SoundHandle, std::shared_ptr<VSoundEntry>> entries_;
    std::uint32_t expirySeconds_ = 15;
    bool expiryEnabled_ = true;
};

}  // namespace kestrane::soundboard
