#include "kestrane/cdsagent/data/sqlite/Database.hpp"

#include "kestrane/cdsagent/data/sqlite/Exception.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include <sqlite3.h>

#include <utility>

namespace SQLite {

Database::Database(const std::string& fileName, int openFlags, int busyTimeoutMs) : fileName_(fileName) {
    const int result = sqlite3_open_v2(fileName.c_str(), &handle_, openFlags, nullptr);
    if (result != SQLITE_OK) {
        const Exception error(handle_, result);
        close();
        throw error;
    }
    if (busyTimeoutMs > 0)
        sqlite3_busy_timeout(handle_, busyTimeoutMs);
}

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fileName_(std::move(other.fileName_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        fileName_ = std::move(other.fileName_);
    }
    return *this;
}

void Database::close() noexcept {
    // v2 defers the close until statements still alive are finalized.
    if (handle_ != nullptr)
        sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

void Database::key(const std::string& key) const {
    if (key.empty())
        return;
    const int result = sqlite3_key(handle_, key.data(), static_cast<int>(key.size()));
    if (result != SQLITE_OK)
        throw Exception(handle_, result);
}

int Database::exec(const std::string& sql) {
    sqlite3_mutex* mutex = sqlite3_db_mutex(handle_);
    sqlite3_mutex_enter(mutex);
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        const Exception error(handle_);
        sqlite3_mutex_leave(mutex);
        throw error;
    }
    const int changes = sqlite3_changes(handle_);
    sqlite3_mutex_leave(mutex);
    return changes;
}

bool Database::tableExists(const std::string& table) const {
    Statement query(*this, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:name");
    query.bind(":name", table);
    query.executeStep();
    return query.getColumn(0).getInt() == 1;
}

int Database::getErrorCode() const { return sqlite3_errcode(handle_); }
int Database::getExtendedErrorCode() const { return sqlite3_extended_errcode(handle_); }
const char* Database::getErrorMsg() const { return sqlite3_errmsg(handle_); }

}  // namespace SQLite
