#pragma once

#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>

namespace kestrane::core {

// The files a voice package carries with it, held while that package's voice is built. Everything the
// build loads is asked for here before the disk. Only the thread that loads the package sees them:
// every other thread (the soundboard's, the audio thread) is told the package holds nothing, so none
// reads the archive while the loading thread changes it.
class VoicePackageContent {
public:
    // One package load: holds the package's zip container for the thread that began it, and empties the
    // archive again when it ends, however the load ends.
    class Load {
    public:
        ~Load();
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;
        // Whether the package is a zip container (else it is one voice document).
        bool holdsContainer() const { return containerId_ >= 0; }

    private:
        friend class VoicePackageContent;
        Load(VoicePackageContent& content, std::int32_t containerId);

        VoicePackageContent& content_;
        std::int32_t containerId_;
    };

    // Callers serialise loads. Throws kestrane::exceptions::IncorrectFormatException for a package that
    // starts like a zip container but cannot be read as one; nothing is held then.
    [[nodiscard]] Load beginLoad(std::string_view package);

    // The bytes of the entry of that package-relative name, else of the entry named by its last path
    // component; for the loading thread only, else empty (see EngineServices::readPackageFile).
    // Throws IncorrectFormatException, before inflating, for an entry larger than sizeLimit bytes.
    std::string_view readEntry(std::string_view name,
                               std::uint64_t sizeLimit = soundboard::ProtectedContentArchive::noSizeLimit);

private:
    soundboard::ProtectedContentArchive archive_;
    std::atomic<std::thread::id> loadingThread_{};
};

}  // namespace kestrane::core
