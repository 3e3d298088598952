#include "kestrane/cdsagent/data/sqlite/Statement.hpp"

#include "kestrane/cdsagent/data/sqlite/Exception.hpp"

#include <sqlite3.h>

#include <utility>

namespace SQLite {

namespace {

// Holds the connection's mutex so that the error read after a failed call is this call's own.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* handle) : mutex_(sqlite3_db_mutex(handle)) { sqlite3_mutex_enter(mutex_); }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* mutex_;
};

}  // namespace

bool Column::isNull() const { return sqlite3_column_type(statement_, index_) == SQLITE_NULL; }

std::string Column::getText() const {
    const auto* text = sqlite3_column_text(statement_, index_);
    if (text == nullptr)
        return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_, index_))};
}

std::int32_t Column::getInt() const { return sqlite3_column_int(statement_, index_); }
std::int64_t Column::getInt64() const { return sqlite3_column_int64(statement_, index_); }
double Column::getDouble() const { return sqlite3_column_double(statement_, index_); }
int Column::getBytes() const { return sqlite3_column_bytes(statement_, index_); }

std::vector<std::uint8_t> Column::getBlob() const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index_));
    if (data == nullptr)
        return {};
    return {data, data + sqlite3_column_bytes(statement_, index_)};
}

Statement::Statement(const Database& database, const std::string& sql) : handle_(database.getHandle()) {
    const ConnectionLock lock(handle_);
    const int result = sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (result != SQLITE_OK)
        throw Exception(handle_, result);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : handle_(other.handle_),
      statement_(std::exchange(other.statement_, nullptr)),
      columnIndices_(std::move(other.columnIndices_)),
      hasRow_(other.hasRow_),
      done_(other.done_) {}

int Statement::parameterIndex(const char* name) const {
    const int index = sqlite3_bind_parameter_index(statement_, name);
    if (index == 0)
        throw Exception(std::string("unknown parameter name: ") + name, SQLITE_RANGE);
    return index;
}

void Statement::check(int resultCode) const {
    if (resultCode != SQLITE_OK)
        throw Exception(handle_, resultCode);
}

void Statement::bind(const char* name, std::int32_t value) {
    check(sqlite3_bind_int(statement_, parameterIndex(name), value));
}
void Statement::bind(const char* name, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, parameterIndex(name), value));
}
void Statement::bind(const char* name, double value) {
    check(sqlite3_bind_double(statement_, parameterIndex(name), value));
}
void Statement::bind(const char* name) { check(sqlite3_bind_null(statement_, parameterIndex(name))); }

void Statement::bind(const char* name, const std::string& value) {
    check(sqlite3_bind_text(statement_, parameterIndex(name), value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
}

void Statement::bind(const char* name, const std::vector<std::uint8_t>& blob) {
    // A zero-length blob still binds a blob, not NULL.
    check(sqlite3_bind_blob64(statement_, parameterIndex(name),
                              blob.empty() ? "" : static_cast<const void*>(blob.data()), blob.size(),
                              SQLITE_TRANSIENT));
}

bool Statement::executeStep() {
    if (done_)
        return false;
    const ConnectionLock lock(handle_);
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return hasRow_ = true;
    hasRow_ = false;
    if (result == SQLITE_DONE) {
        done_ = true;
        return false;
    }
    const Exception error(handle_);
    sqlite3_reset(statement_);
    throw error;
}

int Statement::exec() {
    const ConnectionLock lock(handle_);
    while (executeStep()) {}
    return sqlite3_changes(handle_);
}

void Statement::reset() {
    sqlite3_reset(statement_);
    hasRow_ = false;
    done_ = false;
}

Column Statement::getColumn(int index) const {
    if (!hasRow_ || index < 0 || index >= sqlite3_column_count(statement_))
        throw Exception("no row or column to read", SQLITE_MISUSE);
    return {statement_, index};
}

Column Statement::getColumn(const char* name) const {
    if (columnIndices_.empty()) {
        for (int index = 0; index < sqlite3_column_count(statement_); ++index)
            columnIndices_.emplace(sqlite3_column_name(statement_, index), index);
    }
    const auto found = columnIndices_.find(name);
    if (found == columnIndices_.end())
        throw Exception(std::string("unknown column name: ") + name, SQLITE_ERROR);
    return getColumn(found->second);
}

}  // namespace SQLite
