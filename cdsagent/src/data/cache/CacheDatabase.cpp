#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/data/sqlite/Exception.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace kestrane::cdsa::data::cache {

std::string utf8Name(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::filesystem::path pathOfUtf8(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

namespace {

// The databases are encrypted and the user's alone as well.
void keepToTheUser(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
}

}  // namespace

SQLite::Database openEncryptedDatabase(const std::filesystem::path& path, int openFlags, const std::string& key,
                                       bool recreate) {
    SQLite::Database database(utf8Name(path), openFlags);
    keepToTheUser(path);
    if (setDatabaseKey(database, key) || !recreate)
        return database;
    database = SQLite::Database(":memory:", SQLite::OPEN_READWRITE);  // closes the unreadable file
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error)
        throw std::filesystem::filesystem_error("remove", path, error);
    SQLite::Database recreated(utf8Name(path), openFlags);
    keepToTheUser(path);
    setDatabaseKey(recreated, key);
    return recreated;
}

bool setDatabaseKey(SQLite::Database& database, const std::string& key) {
    const AgentConfig config = getAgentConfig();
    const std::string applied = key.empty() ? config.dbPassPhrase() : key == kNoKey ? std::string() : key;
    try {
        database.key(applied);
        getUserVersion(database);
        return true;
    } catch (const SQLite::Exception& error) {
        if (!error.isCorruption())
            throw;
        sendExceptionReport("setDatabaseKey", fmt::format("SQLite cache not readable -> {}", error.what()));
        return false;
    }
}

void setPerformancePragmas(SQLite::Database& database) {
    // A rollback journal, not none: a process that dies within a change (or a change that fails half
    // way) leaves the file as it was before, not corrupted. Writes are still not synced to disk.
    database.exec(
        "PRAGMA mmap_size = 10485760;PRAGMA journal_mode = 'TRUNCATE';PRAGMA synchronous = '0';PRAGMA temp_store = "
        "'2';");
}

void wipeDatabase(SQLite::Database& database) {
    database.exec(
        "PRAGMA writable_schema = 1;DELETE FROM sqlite_master WHERE type IN ('table', 'index', 'trigger', 'view');"
        "PRAGMA writable_schema = 0;VACUUM;PRAGMA integrity_check;PRAGMA page_size = 32768;");
}

void createTable(SQLite::Database& database, const std::string& table, const std::string& columns) {
    database.exec(fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", table, columns));
}

void dropTable(SQLite::Database& database, const std::string& table) {
    database.exec(fmt::format("DROP TABLE IF EXISTS {}", table));
}

void addColumn(SQLite::Database& database, const std::string& table, const std::string& column) {
    database.exec(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, column));
}

std::int32_t getUserVersion(SQLite::Database& database) {
    SQLite::Statement query(database, "PRAGMA user_version");
    std::int32_t version = -1;
    while (query.executeStep())
        version = query.getColumn(0).getInt();
    return version;
}

void setUserVersion(SQLite::Database& database, std::int32_t version) {
    database.exec(fmt::format("PRAGMA user_version = {}", version));
}

namespace {

ValueSet readColumn(SQLite::Database& database, const std::string& sql, int column) {
    SQLite::Statement query(database, sql);
    ValueSet values;
    while (query.executeStep())
        values.insert(query.getColumn(column).getText());
    return values;
}

}  // namespace

ValueSet getTableNames(SQLite::Database& database) {
    return readColumn(database, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", 0);
}

ValueSet selectColumnValues(SQLite::Database& database, const std::string& table, const std::string& column) {
    if (!database.tableExists(table))
        throw std::runtime_error(fmt::format("Table not found: {}", table));
    return readColumn(database, fmt::format("select {} from {}", column, table), 0);
}

bool compareColumnValues(SQLite::Database& first, const std::string& firstTable, const std::string& firstColumn,
                         SQLite::Database& second, const std::string& secondTable, const std::string& secondColumn) {
    return selectColumnValues(first, firstTable, firstColumn) == selectColumnValues(second, secondTable, secondColumn);
}

bool compareTables(SQLite::Database& first, SQLite::Database& second, const std::string& firstColumn,
                   const std::string& secondColumn) {
    const ValueSet secondTables = getTableNames(second);
    for (const auto& table : getTableNames(first)) {
        if (secondTables.count(table) == 0)
            continue;
        if (!compareColumnValues(first, table, firstColumn, second, table, secondColumn))
            return false;
    }
    return true;
}

std::filesystem::path getBackupPath(SQLite::Database& database) {
    const std::int32_t version = getUserVersion(database);
    auto path = pathOfUtf8(database.getFilename());
    path.replace_extension(".backup");
    if (version > 0)
        path += std::to_string(version);
    return path;
}

std::filesystem::path backupDatabase(SQLite::Database& database) {
    const auto backup = getBackupPath(database);
    std::filesystem::copy_file(pathOfUtf8(database.getFilename()), backup,
                               std::filesystem::copy_options::overwrite_existing);
    return backup;
}

DatabaseCopier openBackupCopy(std::string key) {
    return [key = std::move(key)](SQLite::Database& database) {
        return openEncryptedDatabase(backupDatabase(database), SQLite::OPEN_READWRITE, key, true);
    };
}

}  // namespace kestrane::cdsa::data::cache
