#include "kestrane/cdsagent/data/sqlite/Savepoint.hpp"

namespace SQLite {

Savepoint::Savepoint(Database& database) : database_(database) { database_.exec("SAVEPOINT change"); }

Savepoint::~Savepoint() {
    if (released_)
        return;
    try {
        database_.exec("ROLLBACK TO change; RELEASE change");
    } catch (...) {
        // The failure that brought us here is already on its way to the caller.
    }
}

void Savepoint::release() {
    database_.exec("RELEASE change");
    released_ = true;
}

}  // namespace SQLite
