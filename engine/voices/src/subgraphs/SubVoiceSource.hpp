#pragma once

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/EngineServices.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::core::nodes {

// A built sub-voice and the `file` text that named it; a null graph when the load failed (logged).
struct LoadedSubVoice {
    std::unique_ptr<AudioGraph> graph;
    std::wstring fileName;
};

// Everything a sub-voice loader node needs to load its documents, shared with the load thread: while the
// voice is built a file loads on the building thread (load), and once it plays the audio thread only
// names the file (request) and later swaps the built sub-voice in (exchange), while the load thread reads,
// builds and frees (serve).
class SubVoiceSource {
public:
    // Longer file names set while the voice plays are refused (logged from the audio thread's queue).
    static constexpr std::size_t maxRequestedNameBytes = 1024;

    SubVoiceSource(EngineServices* engine, float sampleRate, std::size_t maxBlockSize,
                   std::filesystem::path contentFolder);

    void setKeyId(std::string_view keyId);
    void setKeyUuid(std::string_view keyUuid);

    // The building thread: the sub-voice `name` names, built on the calling thread; nullopt when it is
    // the file loaded already.
    std::optional<LoadedSubVoice> load(std::string_view name);

    // ---- Audio thread: no lock waited for, nothing allocated or freed ----

    // Names the next file to load; the newest name wins. Handed to the load thread at once or, when it
    // is busy handing over, by a later forwardRequest.
    void request(std::string_view name) noexcept;
    void forwardRequest() noexcept;
    // Swaps a sub-voice the load thread has built with `current`, whose old contents the load thread then
    // frees; false (nothing swapped) while none is ready.
    bool exchange(std::unique_ptr<AudioGraph>& currentGraph, std::wstring& currentFileName) noexcept;

    // ---- The load thread ----

    // Loads the newest requested file, unless the audio thread has named another since, and frees what
    // the audio thread swapped out.
    void serve();
    // Any control thread, before the node goes: waits for a load in progress, drops what is pending, and
    // serves nothing more (the engine a built sub-voice reaches may go next).
    void close();

private:
    enum class Slot { empty, ready, swappedOut };

    // The caller holds loadMutex_.
    std::optional<LoadedSubVoice> loadLocked(std::string_view name);
    std::unique_ptr<AudioGraph> buildSubGraph(std::string_view relativeName, std::string_view document, bool fromFile);
    std::string readDocument(std::string_view relativeName, const std::filesystem::path& path, bool& fromFile) const;
    void logLoadFailure(std::string_view relativeName, std::string_view reason) const;

    EngineServices* const engine_;
    const float sampleRate_;
    const std::size_t maxBlockSize_;
    const std::filesystem::path contentFolder_;

    // One load at a time; guards what the loads share.
    std::mutex loadMutex_;
    std::filesystem::path loadedPath_;
    bool closed_ = false;

    // Short holds only: guards the keys, the request handed over and the slot.
    std::mutex exchangeMutex_;
    std::string keyId_;
    std::string keyUuid_;
    std::string requestedName_;
    std::uint64_t requestSerial_ = 0;
    std::uint64_t servedSerial_ = 0;
    Slot slot_ = Slot::empty;
    LoadedSubVoice slotContents_;

    // The audio thread's own: the newest name, until the load thread has it.
    std::array<char, maxRequestedNameBytes> nextName_{};
    std::size_t nextNameLength_ = 0;
    bool nextNamePending_ = false;
};

}  // namespace kestrane::core::nodes
