#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include "MemoryZipReader.hpp"

#include "kestrane/core/Base64.hpp"
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <algorithm>
#include <cstring>

namespace kestrane::soundboard {

namespace {

using exceptions::IncorrectFormatException;

constexpr std::size_t readChunk = 1 << 16;

std::string withForwardSlashes(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The name an entry is found under, and whether it is stored base64-encoded. Throws for a name that
// would leave the package.
std::pair<std::string, bool> cleanEntryName(std::string_view storedName) {
    std::string name = withForwardSlashes(storedName);
    const std::size_t marker = name.find(ProtectedContentArchive::base64EntryMarker);
    const bool base64 = marker != std::string::npos;
    if (base64) {
        name.erase(marker, ProtectedContentArchive::base64EntryMarker.size());
    }
    core::checkContentRelativeName(name);
    return {std::move(name), base64};
}

[[noreturn]] void refuseOverLimit(const std::string& name, std::uint64_t size, std::uint64_t limit) {
    throw IncorrectFormatException("Voice package entry " + name + " is too large: " + std::to_string(size) +
                                   " bytes, more than the limit of " + std::to_string(limit));
}

std::string currentEntryName(unzFile zip, const unz_file_info64& info) {
    std::string name(info.size_filename, '\0');
    unz_file_info64 again;
    checkZipResult(unzGetCurrentFileInfo64(zip, &again, name.data(), name.size(), nullptr, 0, nullptr, 0),
                   "Voice package entry name cannot be read: ");
    return name;
}

}  // namespace

class ProtectedContentArchive::ContentContainer {
public:
    ContentContainer(std::int32_t id, std::string bytes) : id_(id), reader_(std::move(bytes)) {
        if (reader_.handle() == nullptr) {
            throw IncorrectFormatException("Voice package is not a readable zip container");
        }
        indexEntries();
    }

    std::int32_t id() const { return id_; }
    std::uint32_t checksum() const { return checksum_; }
    const std::string& bytes() const { return reader_.bytes(); }
    const std::unordered_map<std::string, EntryLocation>& entries() const { return entries_; }

    bool isCopyOf(const ContentContainer& other) const {
        return bytes().size() == other.bytes().size() && checksum_ == other.checksum_ && bytes() == other.bytes();
    }

    // The entry's stored bytes; empty when it cannot be opened. Throws when its data is short or fails
    // its CRC.
    std::string read(const std::string& name, const EntryLocation& location) const {
        const unzFile zip = reader_.handle();
        if (unzSetOffset64(zip, location.centralDirectoryPosition) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
            return {};
        }
        std::string content;
        content.reserve(location.uncompressedSize);  // bounded by the caller before
        char chunk[readChunk];
        int got;
        // The zip reader delivers no more than the declared size, whatever the compressed data would still
        // give; an entry whose data goes on fails its CRC below.
        while ((got = unzReadCurrentFile(zip, chunk, readChunk)) > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        }
        // Closing after the whole entry was read compares its CRC.
        const int closed = unzCloseCurrentFile(zip);
        if (got < 0 || content.size() != location.uncompressedSize) {
            throw IncorrectFormatException("Voice package entry " + name +
                                           " is damaged: its data is shorter than its size");
        }
        checkZipResult(closed, "Voice package entry " + name + " is damaged: ");
        return content;
    }

private:
    void indexEntries() {
        const unzFile zip = reader_.handle();
        if (unzGoToFirstFile(zip) != UNZ_OK) {
            return;  // no entries
        }
        bool first = true;
        do {
            unz_file_info64 info;
            checkZipResult(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0),
                           "Voice package entry cannot be read: ");
            const std::string storedName = currentEntryName(zip, info);
            const ZPOS64_T position = unzGetOffset64(zip);
            if (position == 0) {
                throw IncorrectFormatException("Voice package entry has no central-directory position");
            }
            if (first) {
                // A container whose entries cannot be opened fails here rather than at its first read.
                checkZipResult(unzOpenCurrentFile(zip), "Voice package entry cannot be opened: ");
                unzCloseCurrentFile(zip);
                first = false;
            }
            auto [name, base64] = cleanEntryName(storedName);
            checksum_ ^= static_cast<std::uint32_t>(info.crc);
            entries_.try_emplace(std::move(name), EntryLocation{position, info.uncompressed_size,
                                                                static_cast<std::uint32_t>(info.crc), -1, base64});
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }

    std::int32_t id_;
    archive::MemoryZipReader reader_;
    std::uint32_t checksum_ = 0;  // XOR of the entries' CRC-32 values
    std::unordered_map<std::string, EntryLocation> entries_;
};

ProtectedContentArchive::ProtectedContentArchive() = default;
ProtectedContentArchive::~ProtectedContentArchive() = default;

std::int32_t ProtectedContentArchive::addContainer(std::string bytes) {
    auto added = std::make_unique<ContentContainer>(static_cast<std::int32_t>(nextContainerId_), std::move(bytes));
    const auto copy =
        std::find_if(containers_.begin(), containers_.end(), [&](const auto& held) { return held->isCopyOf(*added); });
    if (copy != containers_.end()) {
        std::rotate(copy, copy + 1, containers_.end());
        rebuildEntryIndex();
        return containers_.back()->id();
    }
    containers_.push_back(std::move(added));
    rebuildEntryIndex();
    ++nextContainerId_;
    return containers_.back()->id();
}

bool ProtectedContentArchive::removeContainer(std::int32_t id) {
    const auto found =
        std::find_if(containers_.begin(), containers_.end(), [&](const auto& held) { return held->id() == id; });
    if (found == containers_.end()) {
        return false;
    }
    containers_.erase(found);
    rebuildEntryIndex();
    return true;
}

void ProtectedContentArchive::rebuildEntryIndex() {
    entryIndex_.clear();
    for (std::size_t index = containers_.size(); index-- > 0;) {
        for (const auto& [name, location] : containers_[index]->entries()) {
            if (entryIndex_.contains(name)) {
                continue;
            }
            EntryLocation located = location;
            located.containerIndex = static_cast<std::int32_t>(index);
            entryIndex_.emplace(name, located);
        }
    }
}

const std::string& ProtectedContentArchive::readEntry(std::string_view name, std::uint64_t sizeLimit) {
    static const std::string empty;
    const std::string key = withForwardSlashes(name);
    if (const auto cached = contentCache_.find(key); cached != contentCache_.end()) {
        if (cached->second.size() > sizeLimit) {
            refuseOverLimit(key, cached->second.size(), sizeLimit);
        }
        return cached->second;
    }
    const auto located = entryIndex_.find(key);
    if (located == entryIndex_.end()) {
        return empty;
    }
    const EntryLocation& location = located->second;
    // Base64 delivers three bytes of every four it stores.
    const std::uint64_t delivered = location.base64 ? location.uncompressedSize / 4 * 3 : location.uncompressedSize;
    if (delivered > sizeLimit) {
        refuseOverLimit(key, delivered, sizeLimit);
    }
    if (location.uncompressedSize > maxInflatedBytes - inflatedBytes_) {
        throw IncorrectFormatException("Voice package entry " + key + " would take the package beyond the limit of " +
                                       std::to_string(maxInflatedBytes / (1024 * 1024)) + " MB inflated");
    }
    std::string content = containers_[static_cast<std::size_t>(location.containerIndex)]->read(key, location);
    inflatedBytes_ += location.uncompressedSize;
    if (location.base64) {
        content = core::decodeStrictBase64(content).value_or(std::string());
    }
    return contentCache_.insert_or_assign(key, std::move(content)).first->second;
}

bool ProtectedContentArchive::contains(std::string_view name) const {
    const std::string key = withForwardSlashes(name);
    return contentCache_.contains(key) || entryIndex_.contains(key);
}

std::vector<std::string> ProtectedContentArchive::entryNames() const {
    std::vector<std::string> names;
    names.reserve(entryIndex_.size());
    for (const auto& entry : entryIndex_)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

void ProtectedContentArchive::clearCache() {
    contentCache_.clear();
    inflatedBytes_ = 0;
}

void checkZipResult(int code, std::string_view context) {
    if (code == UNZ_OK) {
        return;
    }
    const char* name = "unknown error";
    switch (code) {
        case UNZ_ERRNO: name = "errno"; break;
        case UNZ_END_OF_LIST_OF_FILE: name = "end of list of file"; break;
        case UNZ_PARAMERROR: name = "parameter error"; break;
        case UNZ_BADZIPFILE: name = "bad zip file"; break;
        case UNZ_INTERNALERROR: name = "internal error"; break;
        case UNZ_CRCERROR: name = "CRC error"; break;
        case -106: name = "bad password"; break;
        default: break;
    }
    std::string message(context);
    message += name;
    throw IncorrectFormatException(std::move(message));
}

bool isZipData(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

}  // namespace kestrane::soundboard
