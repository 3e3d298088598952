#pragma once

#include "kestrane/cdsagent/data/sqlite/Database.hpp"

namespace SQLite {

// A nestable transaction: what ran since it began is undone unless release() is called.
class Savepoint {
public:
    explicit Savepoint(Database& database);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();

private:
    Database& database_;
    bool released_ = false;
};

}  // namespace SQLite
