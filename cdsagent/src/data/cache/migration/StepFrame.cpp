#include "StepFrame.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kestrane::cdsa::data::cache::migration {

namespace {

SQLite::Database openBeside(const SQLite::Database& besides, const std::filesystem::path& fileName,
                            const std::string& key) {
    return openEncryptedDatabase(pathOfUtf8(besides.getFilename()).parent_path() / fileName, kOpenOrCreate, key, true);
}

}  // namespace

SQLite::Database openResourcesDatabase(const SQLite::Database& besides) {
    const auto config = getAgentConfig();
    return openBeside(besides, config.cacheResourcesDBFileName(), config.cacheKey());
}

void setHeavyAssetsVersion(const SQLite::Database& besides, int version) {
    const auto config = getAgentConfig();
    auto heavy = openBeside(besides, config.cacheHeavyAssetsDBFileName(), config.cacheKey());
    setUserVersion(heavy, version);
}

void copyRows(SQLite::Database& source, const std::string& select,
              const std::function<void(const SQLite::Statement& row)>& copyRow) {
    SQLite::Statement rows(source, select);
    while (rows.executeStep())
        copyRow(rows);
}

void insertOne(SQLite::Statement& insert, SQLite::Database& target, int fromVersion) {
    if (insert.exec() != 1) {
        throw std::runtime_error(fmt::format(
            "Migration failed. For, resource cache v.{}\nSQLite Error Code: {} : {}\nSQLite Error Message: {}",
            fromVersion, target.getErrorCode(), target.getExtendedErrorCode(), target.getErrorMsg()));
    }
    insert.reset();
}

}  // namespace kestrane::cdsa::data::cache::migration
