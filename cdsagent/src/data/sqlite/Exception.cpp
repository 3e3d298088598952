#include "kestrane/cdsagent/data/sqlite/Exception.hpp"

#include <sqlite3.h>

namespace SQLite {

Exception::Exception(const std::string& message, int extendedCode) : DatabaseException(extendedCode, message) {}

Exception::Exception(sqlite3* handle) : Exception(handle, sqlite3_extended_errcode(handle)) {}

Exception::Exception(sqlite3* handle, int resultCode)
    : DatabaseException(resultCode, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(resultCode)) {}

bool Exception::isEnvironmentFailure() const {
    switch (getErrorCode()) {
        case SQLITE_PERM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN: return true;
        default: return false;
    }
}

}  // namespace SQLite
