#include "kestrane/cdsagent/domain/ContentManifests.hpp"

#include "kestrane/cdsagent/common/JsonExceptions.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kestrane::cdsa::domain {

template <typename Enum>
Enum enumFromName(std::string_view name) {
    const auto& names = EnumNames<Enum>::names;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return static_cast<Enum>(index);
    }
    throw common::InvalidFormatException("key is not valid");
}

template <typename Enum>
Enum enumFromNumber(std::int64_t number) {
    if (static_cast<std::uint32_t>(number) >= EnumNames<Enum>::names.size()) {
        throw std::runtime_error(fmt::format("Error new unimplemented {}", EnumNames<Enum>::qualifiedName));
    }
    return static_cast<Enum>(number);
}

template ResourceType enumFromName<ResourceType>(std::string_view);
template AssetType enumFromName<AssetType>(std::string_view);
template CacheItemStatus enumFromName<CacheItemStatus>(std::string_view);
template ResourceType enumFromNumber<ResourceType>(std::int64_t);
template AssetType enumFromNumber<AssetType>(std::int64_t);
template CacheItemStatus enumFromNumber<CacheItemStatus>(std::int64_t);

}  // namespace kestrane::cdsa::domain
