#pragma once

#include "kestrane/cdsagent/data/sqlite/Database.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace SQLite {

class Statement;

// One value of the current row; valid until the statement steps again.
class Column {
public:
    Column(sqlite3_stmt* statement, int index) : statement_(statement), index_(index) {}

    bool isNull() const;
    // A NULL reads as the empty text, 0 or 0.0.
    std::string getText() const;
    std::int32_t getInt() const;
    std::int64_t getInt64() const;
    double getDouble() const;
    std::vector<std::uint8_t> getBlob() const;
    int getBytes() const;

private:
    sqlite3_stmt* statement_;
    int index_;
};

// A prepared statement, bound by parameter name (":id").
class Statement {
public:
    Statement(const Database& database, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    void bind(const char* name, std::int32_t value);
    void bind(const char* name, std::int64_t value);
    void bind(const char* name, std::uint32_t value) { bind(name, static_cast<std::int64_t>(value)); }
    void bind(const char* name, double value);
    void bind(const char* name, const std::string& value);
    void bind(const char* name, const char* value) { bind(name, std::string(value)); }
    void bind(const char* name, const std::vector<std::uint8_t>& blob);
    void bind(const char* name);  // NULL

    // Steps once; true while a row is available.
    bool executeStep();
    // Runs a statement that yields no row to its end; returns the rows it changed.
    int exec();
    void reset();

    Column getColumn(int index) const;
    // Exception "unknown column name" when the result has no such column.
    Column getColumn(const char* name) const;
    bool hasRow() const { return hasRow_; }

private:
    int parameterIndex(const char* name) const;
    void check(int resultCode) const;

    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
    mutable std::map<std::string, int> columnIndices_;
    bool hasRow_ = false;
    bool done_ = false;
};

}  // namespace SQLite
