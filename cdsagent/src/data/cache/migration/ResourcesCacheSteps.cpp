// The schema steps of the resources database, from version 8 to 13.
#include "StepFrame.hpp"

#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/json/Json.hpp"

namespace kestrane::cdsa::data::cache::migration {

using Resources = SQLiteResourcesCache;

template <int N>
class ResourcesStep : public StepFrame<N, Resources> {
protected:
    void finish(SQLite::Database&) override {}
};

namespace {

// The six playback columns of the old layout folded into one JSON object; null when all are NULL.
std::string optionsOf(const SQLite::Statement& row) {
    nlohmann::json options;
    if (!row.getColumn("volume").isNull())
        options["volume"] = row.getColumn("volume").getDouble();
    if (!row.getColumn("reproductionMode").isNull())
        options["reproductionMode"] = row.getColumn("reproductionMode").getText();
    for (const char* flag : {"muteOtherSounds", "muteVoice", "stopOtherSounds", "loop"}) {
        if (!row.getColumn(flag).isNull())
            options[flag] = row.getColumn(flag).getInt();
    }
    return options.dump();
}

}  // namespace

template <>
class MigrationStrategyImpl<8, Resources> : public ResourcesStep<8> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        return reachedNextVersion(oldDatabase, newDatabase);
    }

protected:
    void work(SQLite::Database&, SQLite::Database& newDatabase) override { dropTable(newDatabase, "assets"); }
};

template <>
class MigrationStrategyImpl<9, Resources> : public ResourcesStep<9> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        return reachedNextVersion(oldDatabase, newDatabase);
    }

protected:
    void work(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        dropTable(newDatabase, "resources");
        createTable(newDatabase, "resources",
                    "id TEXT NOT NULL,manifestFormatVersion TEXT NOT NULL,type INTEGER NOT NULL,name TEXT NOT "
                    "NULL,description TEXT NOT NULL,"
                    "cacheStatus INTEGER NOT NULL,locked INTEGER NOT NULL,duration REAL,custom INTEGER NOT "
                    "NULL,options TEXT,PRIMARY KEY (id)");
        SQLite::Statement insert(
            newDatabase,
            "INSERT OR REPLACE INTO resources(id, manifestFormatVersion, type, name, description, cacheStatus, locked, "
            "duration, custom, options) VALUES(:id, :manifestFormatVersion, :type, :name, :description, :cacheStatus, "
            ":locked, :duration, :custom, :options)");
        copyRows(oldDatabase, "SELECT * FROM resources", [&](const SQLite::Statement& row) {
            insert.bind(":id", row.getColumn("id").getText());
            insert.bind(":manifestFormatVersion", row.getColumn("manifestFormatVersion").getText());
            insert.bind(":type", row.getColumn("type").getInt());
            insert.bind(":name", row.getColumn("name").getText());
            insert.bind(":description", row.getColumn("description").getText());
            insert.bind(":cacheStatus", row.getColumn("cacheStatus").getInt());
            insert.bind(":locked", row.getColumn("locked").getDouble());
            insert.bind(":duration", row.getColumn("duration").getDouble());
            insert.bind(":custom", row.getColumn("custom").getDouble());
            insert.bind(":options", optionsOf(row));
            insertOne(insert, newDatabase, 9);
        });
    }
};

template <>
class MigrationStrategyImpl<10, Resources> : public ResourcesStep<10> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        return reachedNextVersion(oldDatabase, newDatabase);
    }

protected:
    void work(SQLite::Database&, SQLite::Database& newDatabase) override {
        addColumn(newDatabase, "dependencies", fmt::format("{} INTEGER", "orderId"));
    }
};

template <>
class MigrationStrategyImpl<11, Resources> : public ResourcesStep<11> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        return reachedNextVersion(oldDatabase, newDatabase);
    }

protected:
    void work(SQLite::Database&, SQLite::Database&) override {}
};

template <>
class MigrationStrategyImpl<12, Resources> : public ResourcesStep<12> {
public:
    bool validate(SQLite::Database& oldDatabase, SQLite::Database& newDatabase) override {
        if (!reachedNextVersion(oldDatabase, newDatabase))
            return false;
        auto resources = openResourcesDatabase(newDatabase);
        if (!compareTables(oldDatabase, resources, "id", "id"))
            return false;
        try {
            SQLite::Statement favorites(resources, "SELECT favorite FROM resources");
            return favorites.executeStep();
        } catch (const SQLite::Exception&) {
            return false;
        }
    }

protected:
    void work(SQLite::Database&, SQLite::Database& newDatabase) override {
        addColumn(newDatabase, "resources", "favorite BOOLEAN DEFAULT FALSE NOT NULL");
    }
};

template <>
StrategySet builtInStrategies<Resources>() {
    return chainOf<Resources, 8, 9, 10, 11, 12>();
}

}  // namespace kestrane::cdsa::data::cache::migration
