#include "kestrane/cdsagent/data/cache/migration/MigrationContext.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane::cdsa::data::cache::migration {

MigrationContext::MigrationContext(SQLite::Database source, SQLite::Database& target, StrategySet strategies,
                                   std::string_view cacheTypeName)
    : source_(std::move(source)), target_(target), strategies_(std::move(strategies)), cacheTypeName_(cacheTypeName) {}

void MigrationContext::run(int from, int to, DatabaseCopier copy) {
    const auto first = strategies_.lower_bound(from);
    const auto end = strategies_.upper_bound(to);
    if (strategies_.empty())
        return;
    if (first == strategies_.end()) {
        throw std::range_error(
            "Missing 'from' or 'to' schema versions provided for migration or no migration strategy for the current "
            "schema version is implemented");
    }
    spdlog::info("Starting cache migration for: {}", cacheTypeName_);
    for (auto strategy = first; strategy != end && strategy != strategies_.end(); ++strategy)
        applyStrategy(*strategy, copy);
    spdlog::info("Finished cache migration for: {}", cacheTypeName_);
}

void MigrationContext::applyStrategy(const std::unique_ptr<MigrationStrategy>& strategy, const DatabaseCopier& copy) {
    if (!strategy->migrate(source_, target_)) {
        spdlog::info("Skipped cache migration for schema version: {}. Database: {}", strategy->fromVersion(),
                     target_.getFilename());
        return;
    }
    if (!strategy->validate(source_, target_)) {
        throw std::runtime_error(fmt::format("Validation failed on migration from database: {} to database: {}",
                                             source_.getFilename(), target_.getFilename()));
    }
    spdlog::info("Validation passed after cache migration from schema version: {}. Database: {}",
                 strategy->fromVersion(), target_.getFilename());
    source_ = copy(target_);
}

}  // namespace kestrane::cdsa::data::cache::migration
