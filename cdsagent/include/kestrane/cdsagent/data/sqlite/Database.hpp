#pragma once

#include <string>

struct sqlite3;

// A thin owner of SQLCipher connections and statements: nothing is cached, every failure is a
// SQLite::Exception.
namespace SQLite {

inline constexpr int OPEN_READONLY = 0x00000001;
inline constexpr int OPEN_READWRITE = 0x00000002;
inline constexpr int OPEN_CREATE = 0x00000004;

// One open connection. SQLite serialises the statements of all threads on it.
class Database {
public:
    // Opens the file (UTF-8 name) with the default VFS; no busy handler when the time-out is 0.
    Database(const std::string& fileName, int openFlags, int busyTimeoutMs = 0);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Applies the encryption key; an empty key applies none (a plain database). Must come first.
    void key(const std::string& key) const;
    // Runs one or more statements; returns the rows changed by the last one.
    int exec(const std::string& sql);
    bool tableExists(const std::string& table) const;

    const std::string& getFilename() const { return fileName_; }
    int getErrorCode() const;
    int getExtendedErrorCode() const;
    const char* getErrorMsg() const;
    sqlite3* getHandle() const { return handle_; }

private:
    void close() noexcept;

    sqlite3* handle_ = nullptr;
    std::string fileName_;
};

}  // namespace SQLite
