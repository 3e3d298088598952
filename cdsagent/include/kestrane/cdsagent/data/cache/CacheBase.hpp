#pragma once

#include "kestrane/cdsagent/data/cache/migration/MigrationContext.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrane::cdsa::data::cache {

// The stateless base of both caches: the entry of their schema migration.
class CacheBase {
public:
    using ContextFactory = std::function<std::unique_ptr<migration::MigrationContext>()>;

    // Brings a database at a version from 1 up to below the target forward. A step that fails is
    // dropped here (the cache's schema set-up then wipes what is not at the target), except a database
    // that cannot be reached (busy, locked, I/O, full disk), which is thrown: its data is not lost.
    void migrate(std::int32_t currentVersion, std::int32_t targetVersion, const std::string& key,
                 const ContextFactory& factory);

protected:
    // Backs the cache database up, opens the backup read-only and builds the cache class's context
    // over it; the strategies are handed over when the factory runs.
    template <typename Cache>
    static ContextFactory contextFactory(SQLite::Database& database, migration::StrategySet& strategies) {
        return [&database, &strategies] {
            return std::unique_ptr<migration::MigrationContext>(
                std::make_unique<migration::MigrationContextImpl<Cache>>(openBackupReadOnly(database), database,
                                                                         strategies));
        };
    }

private:
    static SQLite::Database openBackupReadOnly(SQLite::Database& database);
};

}  // namespace kestrane::cdsa::data::cache
