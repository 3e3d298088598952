/*
 * Turns a file name into a built sub-voice: the path is resolved, the document read from the
 * package or the disk, decoded, deciphered when a key is set, and parsed into a graph. Both load
 * and serve do this through loadLocked. While the voice plays, a name goes from request through
 * forwardRequest to requestedName_, serve puts the built graph in the slot, exchange swaps it with
 * the playing one, and a later serve frees what came back. Where both mutexes are held, loadMutex_
 * is taken first. Per-thread counters limit loads across nested sources.
 */
#include "SubVoiceSource.hpp"

#include "SubVoiceLoadThread.hpp"
#include "kestrane/core/Base64.hpp"
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/RegularFile.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"
#include "kestrane/voices/ProtectedContentCipher.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrane::core::nodes {
namespace {

// The sub-voice loads of the voice the calling thread builds.
struct SubVoiceLoads {
    // SubVoiceBuild objects alive on this thread; the count starts anew only when the first of
    // them opens.
    int openBuilds = 0;
    int count = 0;                             // loads begun in the outermost build
    std::vector<std::filesystem::path> chain;  // the sub-voices being loaded, outermost first
};
thread_local SubVoiceLoads loads;

// One sub-voice being loaded: refused when it is nested too deep, loads itself through the chain, or
// exceeds the voice's number of loads.
class LoadInChain {
public:
    explicit LoadInChain(const std::filesystem::path& path) {
        if (loads.chain.size() >= static_cast<std::size_t>(VAudioNodeXMLLoader::maxNesting)) {
            throw std::runtime_error("sub-voices nest deeper than " + std::to_string(VAudioNodeXMLLoader::maxNesting));
        }
        // Callers pass a normalized path, so "a/../b.xml" and "b.xml" are seen as the same file.
        if (std::find(loads.chain.begin(), loads.chain.end(), path) != loads.chain.end()) {
            throw std::runtime_error("the sub-voice loads itself (a cycle of sub-voices)");
        }
        // Counts loads, not depth, and is not lowered when one ends: three sub-voices side by side
        // count 3, though the chain holds one at a time.
        if (++loads.count > VAudioNodeXMLLoader::maxLoadsPerVoice) {
            throw std::runtime_error("the voice loads more than " +
                                     std::to_string(VAudioNodeXMLLoader::maxLoadsPerVoice) + " sub-voices");
        }
        // Last, because a constructor that throws runs no destructor: a refused load leaves the
        // chain as it was.
        loads.chain.push_back(path);
    }
    ~LoadInChain() { loads.chain.pop_back(); }
    LoadInChain(const LoadInChain&) = delete;
    LoadInChain& operator=(const LoadInChain&) = delete;
};

// Through u8string, so that the bytes are read as UTF-8 whatever the platform's narrow encoding
// is.
std::filesystem::path utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

// Marks a build on this thread. A nested build finds openBuilds above 0 and goes on with the outer
// count, so the limit covers the whole tree of sub-voices.
SubVoiceBuild::SubVoiceBuild() {
    if (loads.openBuilds++ == 0) {
        loads.count = 0;
    }
}

SubVoiceBuild::~SubVoiceBuild() { --loads.openBuilds; }

SubVoiceSource::SubVoiceSource(EngineServices* engine, float sampleRate, std::size_t maxBlockSize,
                               std::filesystem::path contentFolder)
    : engine_(engine), sampleRate_(sampleRate), maxBlockSize_(maxBlockSize), contentFolder_(std::move(contentFolder)) {
    requestedName_.reserve(maxRequestedNameBytes);
}

void SubVoiceSource::setKeyId(std::string_view keyId) {
    const std::lock_guard lock(exchangeMutex_);
    keyId_ = std::string(keyId);
}

void SubVoiceSource::setKeyUuid(std::string_view keyUuid) {
    const std::lock_guard lock(exchangeMutex_);
    keyUuid_ = std::string(keyUuid);
}

std::optional<LoadedSubVoice> SubVoiceSource::load(std::string_view name) {
    const std::lock_guard lock(loadMutex_);
    return loadLocked(name);
}

// Three outcomes: a graph on success, a null graph on failure, which makes the node drop the
// sub-voice it has, and nullopt when the node should keep what it has.
std::optional<LoadedSubVoice> SubVoiceSource::loadLocked(std::string_view name) {
    std::filesystem::path requested;
    try {
        requested = resolveContentPath(contentFolder_, name);
    } catch (const std::exception& refused) {
        logLoadFailure(name, refused.what());
        // Forgotten, so that naming the earlier file again loads it instead of counting as loaded
        // already.
        loadedPath_.clear();
        return LoadedSubVoice{nullptr, utf8Path(name).wstring()};
    }
    if (requested == loadedPath_) {
        return std::nullopt;
    }
    LoadedSubVoice loaded{nullptr, utf8Path(name).wstring()};
    try {
        std::string keyId;
        std::string keyUuid;
        {
            // Copied under a short hold: the lock must not be kept through the load, or the audio
            // thread's try_lock would fail all that time.
            const std::lock_guard keys(exchangeMutex_);
            keyId = keyId_;
            keyUuid = keyUuid_;
        }
        // A mismatch is logged and the load goes on; keyUuid alone decides below whether the
        // document is deciphered.
        if (keyUuid.empty() != keyId.empty()) {
            // Never the keys themselves: only which one is missing.
            EngineLog::error(std::string("XMLLoader: keyUuid and keyId must both be filled or empty; ") +
                             (keyUuid.empty() ? "keyUuid" : "keyId") + " is empty.");
        }
        // Opened before LoadInChain, whose count it may reset to 0.
        const SubVoiceBuild build;
        const LoadInChain inChain(requested.lexically_normal());
        bool fromFile = false;
        std::string document = readDocument(name, requested, fromFile);
        // An empty file on disk counts as no change: loadedPath_ stays, and so does the present
        // sub-voice.
        if (fromFile && document.empty()) {
            return std::nullopt;
        }
        if (fromFile) {
            // Removes one base64 layer, which must come off before deciphering. Text that does not
            // decode becomes an empty document and goes on to the parser.
            document = decodeStrictBase64(document).value_or(std::string());
        }
        if (!keyUuid.empty()) {
            document = decipherProtectedContent(keyUuid, keyId, document);
        }
        loaded.graph = buildSubGraph(name, document, fromFile);
        // Set only after the build succeeded, so a file that failed is tried again when it is
        // named again.
        loadedPath_ = requested;
    } catch (const std::exception& failure) {
        logLoadFailure(name, failure.what());
        loaded.graph.reset();
        loadedPath_.clear();
    } catch (...) {
        logLoadFailure(name, "");
        loaded.graph.reset();
        loadedPath_.clear();
    }
    return loaded;
}

void SubVoiceSource::logLoadFailure(std::string_view relativeName, std::string_view reason) const {
    EngineLog::error("XMLLoader: failed to load file \"" + std::string(relativeName) + "\"." +
                     (reason.empty() ? std::string() : " Reason: " + std::string(reason)));
}

std::string SubVoiceSource::readDocument(std::string_view relativeName, const std::filesystem::path& path,
                                         bool& fromFile) const {
    // The package is asked first, by the name as given and not the resolved path; an empty answer
    // falls through to the disk.
    if (engine_ != nullptr) {
        if (const std::string_view packaged = engine_->readPackageFile(relativeName, maxVoiceDocumentBytes);
            !packaged.empty()) {
            fromFile = false;
            return std::string(packaged);
        }
    }
    fromFile = true;
    // On disk the document is base64-encoded twice; its size tells before reading whether it can decode
    // to a document within the limit.
    return readRegularFile(path, base64Length(base64Length(maxVoiceDocumentBytes)), "Sub-voice");
}

// Parses on the calling thread, so loader nodes inside the document load their own sub-voices
// within this call and meet the same chain and count. The list and the loader are locals that last
// until the parse ends.
std::unique_ptr<AudioGraph> SubVoiceSource::buildSubGraph(std::string_view relativeName, std::string_view document,
                                                          bool fromFile) {
    auto graph = std::make_unique<AudioGraph>();
    // Related voices a sub-voice's header lists are read into this list and never loaded.
    VoicePackageList ownPackageList;
    AudioEffectLoader loader;
    EngineEnvironment environment;
    environment.sampleRate = sampleRate_;
    environment.maxBlockSize = maxBlockSize_;
    environment.engine = engine_;
    environment.contentFolder = contentFolder_;
    parseVoiceXml(makeVoiceLoadContext(ownPackageList, loader, environment), *graph, utf8Path(relativeName), document,
                  fromFile, "");
    return graph;
}

void SubVoiceSource::request(std::string_view name) noexcept {
    if (name.size() > nextName_.size()) {
        EngineLog::queueError("XMLLoader: a sub-voice file name set while the voice plays is too long");
        return;
    }
    // Kept in the audio thread's own array first, so that the name survives when the lock is
    // taken; a newer name overwrites it.
    std::copy(name.begin(), name.end(), nextName_.begin());
    nextNameLength_ = name.size();
    nextNamePending_ = true;
    forwardRequest();
}

void SubVoiceSource::forwardRequest() noexcept {
    // On a busy lock the pending flag stays set, and the node's next process call tries again.
    if (!nextNamePending_ || !exchangeMutex_.try_lock()) {
        return;
    }
    // Within the capacity reserved at construction: nothing is allocated.
    requestedName_.assign(nextName_.data(), nextNameLength_);
    // Raised before the wake-up, so that the pass it causes sees a new request. Names replaced
    // before that pass are never loaded.
    ++requestSerial_;
    exchangeMutex_.unlock();
    nextNamePending_ = false;
    SubVoiceLoadThread::instance().wake();
}

bool SubVoiceSource::exchange(std::unique_ptr<AudioGraph>& currentGraph, std::wstring& currentFileName) noexcept {
    if (!exchangeMutex_.try_lock()) {
        return false;
    }
    const bool ready = slot_ == Slot::ready;
    if (ready) {
        // The old graph goes into the slot instead of being destroyed here, since freeing is left
        // to the load thread. The name moves with its graph.
        std::swap(currentGraph, slotContents_.graph);
        std::swap(currentFileName, slotContents_.fileName);
        slot_ = Slot::swappedOut;
    }
    exchangeMutex_.unlock();
    if (ready) {
        SubVoiceLoadThread::instance().wake();
    }
    return ready;
}

// Locals are destroyed in reverse order, so graphs left in unused or loaded are freed after
// exchangeMutex_ is released and the audio thread is not shut out meanwhile.
void SubVoiceSource::serve() {
    const std::lock_guard lock(loadMutex_);
    if (closed_) {
        return;
    }
    LoadedSubVoice unused;
    std::string name;
    std::uint64_t serial = 0;
    {
        const std::lock_guard exchangeLock(exchangeMutex_);
        if (slot_ == Slot::swappedOut) {
            std::swap(unused, slotContents_);
            slot_ = Slot::empty;
        }
        if (requestSerial_ == servedSerial_) {
            return;
        }
        name = requestedName_;
        serial = requestSerial_;
    }
    // Frees the swapped-out sub-voice before the next is built, and empties the variable for its
    // second use below.
    unused = {};
    std::optional<LoadedSubVoice> loaded = loadLocked(name);
    const std::lock_guard exchangeLock(exchangeMutex_);
    // Marks the serial read at the start, not the newest: if 4 was loaded while 5 came in, 5 still
    // differs and is served next.
    servedSerial_ = serial;
    if (!loaded) {
        return;
    }
    if (requestSerial_ != serial) {
        // Outdated: the audio thread has named another file, which the next wake-up serves. The node
        // never gets this one, so the next load may not take it for the file loaded already.
        loadedPath_.clear();
        return;
    }
    // Takes out whatever the slot holds, be it a sub-voice that was never fetched or one swapped
    // out during the load.
    std::swap(unused, slotContents_);
    slotContents_ = std::move(*loaded);
    slot_ = Slot::ready;
}

void SubVoiceSource::close() {
    // Declared before the locks, so that the pending graph is destroyed after both are released.
    LoadedSubVoice pending;
    const std::lock_guard lock(loadMutex_);
    closed_ = true;
    const std::lock_guard exchangeLock(exchangeMutex_);
    std::swap(pending, slotContents_);
    slot_ = Slot::empty;
}

}  // namespace kestrane::core::nodes
