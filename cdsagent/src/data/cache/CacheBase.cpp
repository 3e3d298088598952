#include "kestrane/cdsagent/data/cache/CacheBase.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/data/sqlite/Exception.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::data::cache {

void CacheBase::migrate(std::int32_t currentVersion, std::int32_t targetVersion, const std::string& key,
                        const ContextFactory& factory) {
    if (currentVersion <= 0) {
        spdlog::info("No cache migration as there's no cache found");
        return;
    }
    if (currentVersion >= targetVersion)
        return;
    try {
        auto context = factory();
        context->run(currentVersion, targetVersion, openBackupCopy(key));
    } catch (const SQLite::Exception& error) {
        if (error.isEnvironmentFailure())
            throw;
    } catch (const std::runtime_error&) {
        // The version left below the target makes the schema set-up start the cache afresh.
    }
}

SQLite::Database CacheBase::openBackupReadOnly(SQLite::Database& database) {
    return openEncryptedDatabase(backupDatabase(database), SQLite::OPEN_READONLY, getAgentConfig().cacheKey(), true);
}

}  // namespace kestrane::cdsa::data::cache
