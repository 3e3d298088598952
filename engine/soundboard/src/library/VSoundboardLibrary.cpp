/*
 * Maps sound handles to shared entries and loads their files. addSound checks the path, enters or
 * updates the entry under the library's mutex, and loads the file after that mutex is released.
 * Callers receive shared pointers, so an entry taken out of the map lives on until its last holder
 * lets go. purgeExpired relies on the same use counts to spare sounds that are still held.
 */
#include "kestrane/soundboard/VSoundboardLibrary.hpp"

#include "../SoundboardErrors.hpp"
#include "kestrane/core/EngineLog.hpp"

#include <system_error>

namespace kestrane::soundboard {

VSoundboardLibraryImpl::VSoundboardLibraryImpl(const AudioFileLoader* loader, const SoundClock& clock)
    : loader_(loader), clock_(clock) {}

bool VSoundboardLibraryImpl::canLoadSoundFile(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file, or one whose type cannot be determined, is no exception here: it falls
    // through to the loader's answer. Other errors are thrown.
    if (error && status.type() != std::filesystem::file_type::not_found &&
        status.type() != std::filesystem::file_type::unknown) {
        throw std::filesystem::filesystem_error("status", path, error);
    }
    // The loader is not asked about these, and a directory with this extension does not count.
    if (std::filesystem::is_regular_file(status) && path.extension() == ".dat") {
        return true;  // obfuscated: the loader decodes it through the de-obfuscating stream
    }
    return loader_ != nullptr && loader_->canDecodeFile(path);
}

SoundHandle VSoundboardLibraryImpl::addSound(std::string_view id, std::filesystem::path path, int sampleRate) {
    const SoundHandle handle = makeSoundHandle(id);
    // Reading files takes as long as they ask: outside the library's lock, so that a slow file holds
    // up no other sound.
    if (!canLoadSoundFile(path)) {
        raiseSoundboard<exceptions::SoundboardFileException>("The sound ", id, " cannot be decoded from ", path, "");
    }
    // This shared pointer keeps the entry alive during the load, even if another thread removes it
    // from the map meanwhile.
    const std::shared_ptr<VSoundEntry> held = enterSound(handle, id, std::move(path), sampleRate);
    // Two threads adding the same new sound may both get here; the entry's own load mutex lets one
    // read the file while the other waits and gets 0.
    if (held->getState() == SoundLoadState::NotLoaded) {
        const int result = held->load();
        if (result != 0) {
            raiseSoundboard<exceptions::SoundboardFileException>("The file ", held->getPath(), " of the sound ", id,
                                                                 " could not be loaded: code ", result);
        }
    }
    return handle;
}

std::shared_ptr<VSoundEntry> VSoundboardLibraryImpl::enterSound(SoundHandle handle, std::string_view id,
                                                                std::filesystem::path path, int sampleRate) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(handle);
    if (found == entries_.end()) {
        found =
            entries_.emplace(handle, std::make_shared<VSoundEntry>(path, loader_, std::string(id), sampleRate, clock_))
                .first;
    } else {
        VSoundEntry& entry = *found->second;
        // Renews the age of a sound that is added again, so that it does not expire as if it had
        // been idle.
        entry.touch();
        // Handles are derived from ids, so two ids can meet in one handle. That is raised as an
        // error, since otherwise one sound would take over the other's entry.
        if (entry.getId() != id) {
            raiseSoundboard<exceptions::SoundboardException>("The sound ", entry.getId(), " and the sound ", id,
                                                             " share the handle ", handle);
        }
        if (entry.getPath() != path) {
            core::EngineLog::warning("WARNING: Soundboard entry " + std::string(id) +
                                     " had a different path. It'll get overwritten");
            entry.setPath(std::move(path));
        }
        if (entry.getSampleRate() != sampleRate) {
            core::EngineLog::warning("WARNING: Soundboard entry " + std::string(id) +
                                     " had a different sample rate. It'll get overwritten");
            entry.setSampleRate(sampleRate);
        }
    }
    return found->second;
}

// Erases only the library's share, and an unknown handle is ignored.
void VSoundboardLibraryImpl::removeSound(SoundHandle handle) {
    std::lock_guard lock(mutex_);
    entries_.erase(handle);
}

// Gives an empty pointer for an unknown handle and for a released entry alike, so callers must
// test the result.
std::shared_ptr<VSoundEntry> VSoundboardLibraryImpl::getSound(SoundHandle handle) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(handle);
    if (found == entries_.end() || found->second->getState() == SoundLoadState::Released) {
        return {};
    }
    return found->second;
}

void VSoundboardLibraryImpl::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t VSoundboardLibraryImpl::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t VSoundboardLibraryImpl::purgeExpired() {
    std::lock_guard lock(mutex_);
    return std::erase_if(entries_, [this](const auto& item) {
        // The map's own pointer accounts for a count of 1. The lock is held throughout, so
        // getSound cannot hand out a new share between this test and the erasure.
        return item.second->isExpired(expirySeconds_, expiryEnabled_, item.second.use_count());
    });
}

// Returns 0 when the id is not entered; SoundInstance likewise treats handle 0 as no sound.
SoundHandle VSoundboardLibraryImpl::findHandle(std::string_view id) {
    std::lock_guard lock(mutex_);
    const SoundHandle handle = makeSoundHandle(id);
    return entries_.contains(handle) ? handle : 0;
}

}  // namespace kestrane::soundboard
