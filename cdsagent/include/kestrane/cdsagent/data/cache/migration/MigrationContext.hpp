#pragma once

#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/cache/migration/MigrationStrategy.hpp"

#include <string>
#include <string_view>

namespace kestrane::cdsa::data::cache::migration {

// Runs the steps of one cache over a working copy (the latest backup) and the cache's own database.
class MigrationContext {
public:
    virtual ~MigrationContext() = default;
    MigrationContext(const MigrationContext&) = delete;
    MigrationContext& operator=(const MigrationContext&) = delete;

    // Applies every strategy from `from` to `to` (both included) in ascending order. With no strategy
    // it does nothing; std::range_error when none is at or above `from`. Catches nothing.
    virtual void run(int from, int to, DatabaseCopier copy);
    // One step: migrate, validate, then the next working copy from `copy`. std::runtime_error when the
    // validation fails.
    void applyStrategy(const std::unique_ptr<MigrationStrategy>& strategy, const DatabaseCopier& copy);

protected:
    MigrationContext(SQLite::Database source, SQLite::Database& target, StrategySet strategies,
                     std::string_view cacheTypeName);

private:
    SQLite::Database source_;
    SQLite::Database& target_;
    StrategySet strategies_;
    std::string cacheTypeName_;
};

// "class " and the cache's qualified name, as log lines name it.
template <typename Cache>
std::string_view cacheTypeName();

// The built-in chain of a cache class: its steps from 8 to 12, made anew for every context.
template <typename Cache>
StrategySet builtInStrategies();

}  // namespace kestrane::cdsa::data::cache::migration

namespace kestrane::cdsa::data::cache {
class SQLiteResourcesCache;
class SQLiteAssetsCache;
}  // namespace kestrane::cdsa::data::cache

namespace kestrane::cdsa::data::cache::migration {

template <>
std::string_view cacheTypeName<SQLiteResourcesCache>();
template <>
std::string_view cacheTypeName<SQLiteAssetsCache>();
template <>
StrategySet builtInStrategies<SQLiteResourcesCache>();
template <>
StrategySet builtInStrategies<SQLiteAssetsCache>();

template <typename Cache>
class MigrationContextImpl : public MigrationContext {
public:
    // Takes the working copy, and the strategies out of the given set (left empty); an empty set
    // selects the built-in chain.
    MigrationContextImpl(SQLite::Database source, SQLite::Database& target, StrategySet& strategies)
        : MigrationContext(std::move(source), target,
                           strategies.empty() ? builtInStrategies<Cache>() : std::move(strategies),
                           cacheTypeName<Cache>()) {
        strategies.clear();
    }
};

}  // namespace kestrane::cdsa::data::cache::migration
