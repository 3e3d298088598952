#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane::soundboard {

// Where an entry of a voice package lies.
struct EntryLocation {
    std::uint64_t centralDirectoryPosition = 0;  // as the zip reader reports it
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    std::int32_t containerIndex = -1;  // position in the archive's list; -1 inside a container's own table
    bool base64 = false;               // the entry is stored base64-encoded
};

// The zip containers of voice packages, held in memory while a voice is built: everything that loads a
// file during the build asks here first. Later containers take precedence for a name several hold;
// adding bytes equal to a held container's re-uses it and moves it to the end. Entry names are package
// relative with "/" separators (a "\" in a stored or asked-for name counts as "/"); a container naming an
// entry absolutely or with ".." is refused. An entry whose name holds base64EntryMarker is found without
// the marker and delivered decoded.
//
// No lock of its own: the voice loader serialises every use.
class ProtectedContentArchive {
public:
    static constexpr std::string_view base64EntryMarker = ".b64";
    // What the entries read from the archive may inflate to in all, until clearCache; bounds what a voice
    // package can make the loader hold whatever its containers declare.
    static constexpr std::uint64_t maxInflatedBytes = 128ull * 1024 * 1024;
    static constexpr std::uint64_t noSizeLimit = ~std::uint64_t{0};

    ProtectedContentArchive();
    ~ProtectedContentArchive();
    ProtectedContentArchive(const ProtectedContentArchive&) = delete;
    ProtectedContentArchive& operator=(const ProtectedContentArchive&) = delete;

    // Takes the bytes over and answers the container's id. Throws
    // kestrane::exceptions::IncorrectFormatException for bytes that are no readable zip container; the
    // archive is then unchanged.
    std::int32_t addContainer(std::string bytes);
    // False when no container has the id.
    bool removeContainer(std::int32_t id);
    std::size_t containerCount() const { return containers_.size(); }

    // The entry's content, or an empty text for a name no container holds or an entry that cannot be
    // opened. The reference stays valid until clearCache. Throws IncorrectFormatException for an entry
    // whose data is shorter or longer than its size or fails its CRC, and, before inflating anything, for
    // an entry whose declared size is over sizeLimit (counted as delivered, after base64 decoding) or over
    // what is left of maxInflatedBytes.
    const std::string& readEntry(std::string_view name, std::uint64_t sizeLimit = noSizeLimit);
    bool contains(std::string_view name) const;
    // Every name readEntry finds in the held containers, sorted.
    std::vector<std::string> entryNames() const;
    void clearCache();

private:
    class ContentContainer;

    void rebuildEntryIndex();

    std::vector<std::unique_ptr<ContentContainer>> containers_;
    std::unordered_map<std::string, std::string> contentCache_;
    std::unordered_map<std::string, EntryLocation> entryIndex_;
    std::uint32_t nextContainerId_ = 0;
    std::uint64_t inflatedBytes_ = 0;  // of the entries read since the last clearCache
};

// Nothing for code 0; otherwise throws IncorrectFormatException with `context` followed by the name of
// the zip reader's code ("bad zip file", "CRC error", ...).
void checkZipResult(int code, std::string_view context);

// Whether the bytes begin with a zip local-file header ("PK\3\4").
bool isZipData(std::string_view bytes);

}  // namespace kestrane::soundboard
