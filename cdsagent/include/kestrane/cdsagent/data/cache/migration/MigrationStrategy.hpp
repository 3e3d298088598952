#pragma once

#include "kestrane/cdsagent/data/sqlite/Database.hpp"

#include <memory>
#include <set>

namespace kestrane::cdsa::data::cache::migration {

// One schema step of a cache: leads the cache database from version N to N+1.
class MigrationStrategy {
public:
    virtual ~MigrationStrategy() = default;
    // False, with nothing changed, when the old database is not at N; otherwise rewrites the new
    // database, sets it to N+1 last and returns true. Throws on any failure.
    virtual bool migrate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) = 0;
    virtual int fromVersion() const = 0;
    // The step's result checks out against the old database.
    virtual bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) = 0;
};

// Orders strategies by their from-version and finds them by a plain version.
struct ByFromVersion {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<MigrationStrategy>& a, const std::unique_ptr<MigrationStrategy>& b) const {
        return a->fromVersion() < b->fromVersion();
    }
    bool operator()(const std::unique_ptr<MigrationStrategy>& a, int version) const {
        return a->fromVersion() < version;
    }
    bool operator()(int version, const std::unique_ptr<MigrationStrategy>& b) const {
        return version < b->fromVersion();
    }
};

// At most one strategy per from-version: a second one offered for a version is discarded.
using StrategySet = std::set<std::unique_ptr<MigrationStrategy>, ByFromVersion>;

template <int N, typename Cache>
class MigrationStrategyBase : public MigrationStrategy {
public:
    int fromVersion() const override { return N; }
};

// The concrete steps, one per from-version and cache class.
template <int N, typename Cache>
class MigrationStrategyImpl;

}  // namespace kestrane::cdsa::data::cache::migration
