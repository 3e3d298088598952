#pragma once

#include "kestrane/cdsagent/domain/DatabaseException.hpp"

#include <string>

struct sqlite3;

namespace SQLite {

// A failure reported by SQLite: its message with the primary and the extended result code.
class Exception : public kestrane::cdsa::data::cache::DatabaseException {
public:
    Exception(const std::string& message, int extendedCode);
    // The connection's current error (code, extended code and message).
    explicit Exception(sqlite3* handle);
    Exception(sqlite3* handle, int resultCode);

    int getErrorCode() const { return resultCode() & 0xFF; }
    int getExtendedErrorCode() const { return resultCode(); }
    const char* getErrorStr() const { return what(); }
    // The database could not be reached as it is (busy, locked, out of memory or disk, read-only, I/O):
    // its content may be intact, so it is no reason to throw the data away.
    bool isEnvironmentFailure() const;
};

}  // namespace SQLite
