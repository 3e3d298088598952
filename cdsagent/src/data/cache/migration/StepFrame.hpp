#pragma once

#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/cache/migration/MigrationContext.hpp"
#include "kestrane/cdsagent/data/cache/migration/MigrationStrategy.hpp"
#include "kestrane/cdsagent/data/sqlite/Exception.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <string>

// What every schema step shares: the version check and log lines around its own work, and the row copy.
namespace kestrane::cdsa::data::cache::migration {

// The resources database beside the given database, opened anew with the configured key.
SQLite::Database openResourcesDatabase(const SQLite::Database& besides);
// Sets the heavy assets database beside the given database to the version.
void setHeavyAssetsVersion(const SQLite::Database& besides, int version);

// Runs the select on the source and hands every row to `copyRow`, which binds and runs its inserts
// through `insertOne`.
void copyRows(SQLite::Database& source, const std::string& select,
              const std::function<void(const SQLite::Statement& row)>& copyRow);
// Runs an insert of one copied row and makes it ready for the next; a result other than one changed
// row is the step's failure.
void insertOne(SQLite::Statement& insert, SQLite::Database& target, int fromVersion);

// The frame of a step from N: skip unless the old database is at N, then the step's work, then N+1.
template <int N, typename Cache>
class StepFrame : public MigrationStrategyBase<N, Cache> {
public:
    bool migrate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        const auto cache = cacheTypeName<Cache>();
        spdlog::info("Migrating {} from version {}", cache, N);
        const int found = getUserVersion(oldDatabase);
        if (found != N) {
            spdlog::info("Skipping migration of {} from version: {} as current cache version is incompatible ({})",
                         cache, N, found);
            return false;
        }
        work(oldDatabase, newDatabase);
        setUserVersion(newDatabase, N + 1);
        finish(newDatabase);
        spdlog::info("Finished migration {} to version {}", cache, N + 1);
        return true;
    }

protected:
    virtual void work(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) = 0;
    // The assets cache keeps its heavy database at the same version.
    virtual void finish(SQLite::Database& newDatabase) = 0;
    // The new database reached N+1 and the table shared with the old one holds the same ids.
    static bool reachedNextVersion(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) {
        return getUserVersion(newDatabase) == N + 1 && compareTables(oldDatabase, newDatabase, "id", "id");
    }
};

// A new set with the steps of the cache class from each of the versions.
template <typename Cache, int... FromVersions>
StrategySet chainOf() {
    StrategySet strategies;
    (strategies.insert(std::make_unique<MigrationStrategyImpl<FromVersions, Cache>>()), ...);
    return strategies;
}

}  // namespace kestrane::cdsa::data::cache::migration
