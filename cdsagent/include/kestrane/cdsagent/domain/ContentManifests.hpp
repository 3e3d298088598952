#pragma once

#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/json/Json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cdsa::domain {

using Guid = agents::bus::Uuid;
using SemanticVersion = agents::bus::SemanticVersion;

enum class ResourceType : std::int32_t { voice = 0, sound = 1, collection = 2 };
enum class AssetType : std::int32_t {
    thumbnail = 0,
    xml = 1,
    backgroundEffect = 2,
    audio = 3,
    preview = 4,
    icon = 5,
    ai = 6
};
enum class CacheItemStatus : std::int32_t { Miss = 0, Downloading = 1, UIAvailable = 2, Ready = 3, Expired = 4 };

// The names of an enumeration's values, in value order, and its qualified name for error texts.
template <typename Enum>
struct EnumNames;

template <>
struct EnumNames<ResourceType> {
    static constexpr std::string_view qualifiedName = "kestrane::cdsa::domain::ResourceType";
    static constexpr std::array<std::string_view, 3> names{"voice", "sound", "collection"};
};
template <>
struct EnumNames<AssetType> {
    static constexpr std::string_view qualifiedName = "kestrane::cdsa::domain::AssetType";
    static constexpr std::array<std::string_view, 7> names{"thumbnail", "xml", "backgroundEffect", "audio", "preview",
                                                           "icon",      "ai"};
};
template <>
struct EnumNames<CacheItemStatus> {
    static constexpr std::string_view qualifiedName = "kestrane::cdsa::domain::CacheItemStatus";
    static constexpr std::array<std::string_view, 5> names{"Miss", "Downloading", "UIAvailable", "Ready", "Expired"};
};

// The value's name; nothing for a value outside the table.
template <typename Enum>
std::optional<std::string_view> enumName(Enum value) {
    const auto index = static_cast<std::uint32_t>(value);
    if (index >= EnumNames<Enum>::names.size())
        return std::nullopt;
    return EnumNames<Enum>::names[index];
}

// The value of an exact (case-sensitive) name; InvalidFormatException "key is not valid" otherwise.
template <typename Enum>
Enum enumFromName(std::string_view name);

// The value of a number read from JSON or a cache row; std::runtime_error
// "Error new unimplemented <qualified name>" for a number outside the enumeration (negatives included).
template <typename Enum>
Enum enumFromNumber(std::int64_t number);

// The identity of one version of one asset file.
struct AssetKey {
    Guid id;
    std::string hash;

    friend bool operator==(const AssetKey&, const AssetKey&) = default;
};

struct AssetManifest {
    Guid id;
    std::string hash;
    std::string updatedAt;
    AssetType type = AssetType::thumbnail;
    std::string url;
    std::string name;
    bool isPrivate = false;
    bool synchronized = false;
    CacheItemStatus cacheStatus = CacheItemStatus::Miss;
    std::optional<std::uint64_t> size;

    AssetKey key() const { return {id, hash}; }
    friend bool operator==(const AssetManifest&, const AssetManifest&) = default;
};

struct Asset {
    AssetManifest manifest;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Asset&, const Asset&) = default;
};

struct ResourceManifest {
    SemanticVersion manifestFormatVersion;
    Guid id;
    ResourceType type = ResourceType::voice;
    std::string name;
    std::string description;
    std::vector<std::string> tags;
    std::vector<AssetManifest> assets;
    std::vector<Guid> dependencies;
    CacheItemStatus cacheStatus = CacheItemStatus::Miss;
    bool locked = false;
    bool custom = false;
    bool favorite = false;
    std::optional<float> duration;
    nlohmann::json options;

    friend bool operator==(const ResourceManifest&, const ResourceManifest&) = default;
};

}  // namespace kestrane::cdsa::domain
