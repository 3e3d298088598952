#pragma once

#include "kestrane/cdsagent/data/sqlite/Database.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

// Stateless operations on one cache database; table names and column texts are always fixed texts
// of the caches and migrations, never outside input.
namespace kestrane::cdsa::data::cache {

using ValueSet = std::set<std::string>;

// The key "!" opens a plain database; an empty key stands for the configured dbPassPhrase.
inline constexpr const char* kNoKey = "!";
// How the caches open their databases: read-write, created when missing.
inline constexpr int kOpenOrCreate = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;

// Opens the file and applies the key. When the key does not open it (or it is no database) and
// recreation is asked for, the file is deleted and opened anew: everything it held is lost.
// SQLite::Exception when the file cannot be opened or cannot be reached (busy, locked, I/O);
// std::filesystem::filesystem_error "remove" when it cannot be deleted.
SQLite::Database openEncryptedDatabase(const std::filesystem::path& path, int openFlags, const std::string& key,
                                       bool recreate);

// True when the key opens the database; false (after one crash report) when the file is unreadable
// with it or no database. Other failures (busy, locked, I/O) are thrown: they say nothing about the key.
bool setDatabaseKey(SQLite::Database& database, const std::string& key);

void setPerformancePragmas(SQLite::Database& database);
// Leaves no table, index, trigger or view.
void wipeDatabase(SQLite::Database& database);
void createTable(SQLite::Database& database, const std::string& table, const std::string& columns);
void dropTable(SQLite::Database& database, const std::string& table);
void addColumn(SQLite::Database& database, const std::string& table, const std::string& column);

// The header's user_version; -1 when the pragma yields no row.
std::int32_t getUserVersion(SQLite::Database& database);
void setUserVersion(SQLite::Database& database, std::int32_t version);

ValueSet getTableNames(SQLite::Database& database);
// std::runtime_error "Table not found: <table>" when the table does not exist.
ValueSet selectColumnValues(SQLite::Database& database, const std::string& table, const std::string& column);
bool compareColumnValues(SQLite::Database& first, const std::string& firstTable, const std::string& firstColumn,
                         SQLite::Database& second, const std::string& secondTable, const std::string& secondColumn);
// Every table both databases have holds the same value set in the two columns named.
bool compareTables(SQLite::Database& first, SQLite::Database& second, const std::string& firstColumn,
                   const std::string& secondColumn);

// Beside the database: its extension replaced by ".backup", the schema version appended when above 0.
std::filesystem::path getBackupPath(SQLite::Database& database);
// Copies the file to its backup path, replacing an older backup; filesystem_error "copy" on failure.
std::filesystem::path backupDatabase(SQLite::Database& database);

using DatabaseCopier = std::function<SQLite::Database(SQLite::Database&)>;
// Backs the database up and returns the backup opened read-write with the key.
DatabaseCopier openBackupCopy(std::string key);

// The UTF-8 name SQLite is given for a path, and back.
std::string utf8Name(const std::filesystem::path& path);
std::filesystem::path pathOfUtf8(const std::string& name);

}  // namespace kestrane::cdsa::data::cache
