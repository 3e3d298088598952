#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/cdsagent/data/cache/migration/MigrationContext.hpp"

namespace kestrane::cdsa::data::cache::migration {

template <>
std::string_view cacheTypeName<SQLiteResourcesCache>() {
    return "class kestrane::cdsa::data::cache::SQLiteResourcesCache";
}

template <>
std::string_view cacheTypeName<SQLiteAssetsCache>() {
    return "class kestrane::cdsa::data::cache::SQLiteAssetsCache";
}

}  // namespace kestrane::cdsa::data::cache::migration
