/*
 * Checks the functions that open, key, version, wipe, compare and back up cache files, against
 * real files in a scratch folder. Most tests fill a file through one connection, close it, and
 * open it again under the same or another key to see whether the rows survive. The last argument
 * of openEncryptedDatabase decides what a key that does not fit leads to: true replaces the file
 * with an empty one, false leaves it alone. The fixture installs a process-wide agent
 * configuration, whose pass phrase stands in for an empty key, and puts the default back after
 * each test.
 */
#include "LogLines.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/sqlite/Exception.hpp"
#include "kestrane/cdsagent/data/sqlite/Statement.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrane::cdsa::data::cache {
namespace cache_database_test {

using testing::thrownText;
constexpr int kCreate = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
// Matched against the captured log to count how often a key was found not to fit, so it has to
// follow the wording of the logged message.
const std::string kEvent = "Crash-report event: setDatabaseKey: SQLite cache not readable";

// The connection closes on return, so the caller finds a complete, unlocked file. Version 13 is a
// marker: a file that was kept still reports 13, a recreated one reports 0.
void writeRow(const std::filesystem::path& path, const std::string& key, const std::string& value) {
    auto database = openEncryptedDatabase(path, kCreate, key, true);
    createTable(database, "t", "v TEXT NOT NULL");
    SQLite::Statement insert(database, "INSERT INTO t(v) VALUES(:v)");
    insert.bind(":v", value);
    EXPECT_EQ(insert.exec(), 1);
    setUserVersion(database, 13);
}

std::string readRow(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT v FROM t");
    return query.executeStep() ? query.getColumn("v").getText() : "<none>";
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CacheDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        nlohmann::json document = buildDefaultConfig();
        document["dbPassPhrase"] = "pass-phrase-of-the-test";
        registry::installAgentConfig(AgentConfig(document, Environment::kIntegration));
    }
    void TearDown() override {
        // The registry outlives the fixture, so without this the test pass phrase would leak into
        // later tests of the same process.
        registry::installAgentConfig(AgentConfig(buildDefaultConfig(), Environment::kIntegration));
    }

    ScratchFolder folder;
};

TEST_F(CacheDatabase, EncryptedFileIsUnreadableWithoutItsKeyAndReopensWithIt) {
    const auto path = folder.path() / "ResourceCache01.dat";
    writeRow(path, "the-right-key", "secret row");
    EXPECT_EQ(fileText(path).find("secret row"), std::string::npos);
    // A plain SQLite file starts with this text, so its absence shows that the header is encrypted
    // as well as the rows.
    EXPECT_EQ(fileText(path).find("SQLite format 3"), std::string::npos);

    // Debian's own command-line client cannot read it.
    const auto cliOutput = folder.path() / "cli.txt";
    EXPECT_NE(kestrane::testing::ChildProcess::run({"sqlite3", path.string(), "SELECT * FROM t;"}, cliOutput), 0);
    EXPECT_NE(fileText(cliOutput).find("not a database"), std::string::npos) << fileText(cliOutput);

    testing::LogLines log;
    auto withKey = openEncryptedDatabase(path, kCreate, "the-right-key", true);
    EXPECT_EQ(readRow(withKey), "secret row");
    EXPECT_EQ(getUserVersion(withKey), 13);

    // With false the open itself succeeds and only logs the event; the error comes with the first
    // read. The earlier open with the right key adds nothing to the count of 1.
    auto unchanged = openEncryptedDatabase(path, kCreate, "another-key", false);
    EXPECT_THROW(readRow(unchanged), SQLite::Exception);
    EXPECT_EQ(log.count(kEvent), 1);
}

TEST_F(CacheDatabase, WrongKeyRecreatesAnEmptyFileWithExactlyOneCrashEvent) {
    const auto path = folder.path() / "AssetCache01.dat";
    writeRow(path, "the-right-key", "row");
    testing::LogLines log;
    auto recreated = openEncryptedDatabase(path, kCreate, "another-key", true);
    EXPECT_EQ(getUserVersion(recreated), 0);
    EXPECT_TRUE(getTableNames(recreated).empty());
    EXPECT_EQ(log.count(kEvent), 1);
    // The new file is encrypted with the key it was recreated with.
    createTable(recreated, "t", "v TEXT");
    // Assigning another database closes the connection to the file, so the next open starts from
    // what is on disk.
    recreated = SQLite::Database(":memory:", kCreate);
    // Had the new file been written under any other key, this open would replace it again: the
    // table would be gone and the event count would be 2.
    auto again = openEncryptedDatabase(path, kCreate, "another-key", true);
    EXPECT_EQ(getTableNames(again), ValueSet{"t"});
    EXPECT_EQ(log.count(kEvent), 1);
}

TEST_F(CacheDatabase, KeyFallbacks) {
    struct Case {
        std::string writeKey;
        std::string readKey;
        bool readable;
    };
    // Only the exact key "!" means no encryption. A file written with "" is encrypted under the
    // pass phrase, so reading it with "!" fails.
    const Case cases[] = {
        {"!", "!", true},                       // plain SQLite
        {"", "pass-phrase-of-the-test", true},  // empty means the configured pass phrase
        {"", "!", false},
        {"!x", "!x", true},  // an ordinary key that starts with "!"
        {"!x", "!", false},
    };
    int index = 0;
    for (const auto& item : cases) {
        const auto path = folder.path() / ("case" + std::to_string(index++) + ".dat");
        writeRow(path, item.writeKey, "row");
        // Opened with false, so that a mismatch shows as an exception from readRow and not as a
        // fresh file without the table.
        auto database = openEncryptedDatabase(path, kCreate, item.readKey, false);
        EXPECT_EQ(thrownText([&] { readRow(database); }).empty(), item.readable)
            << item.writeKey << " / " << item.readKey;
    }
    // "!" really is a plain file that the command-line client reads.
    const auto output = folder.path() / "plain.txt";
    EXPECT_EQ(kestrane::testing::ChildProcess::run(
                  {"sqlite3", (folder.path() / "case0.dat").string(), "SELECT v FROM t;"}, output),
              0);
    EXPECT_EQ(fileText(output), "row\n");
}

TEST_F(CacheDatabase, OpenFailuresAndLockedFilesAreErrorsNotWipes) {
    // A read-only open cannot create the file, and permission to recreate does not turn that
    // failure into a new database.
    EXPECT_THROW(openEncryptedDatabase(folder.path() / "missing.dat", SQLite::OPEN_READONLY, "k", true),
                 SQLite::Exception);
    const auto path = folder.path() / "busy.dat";
    writeRow(path, "k", "kept");
    // Another connection holds the file locked: the key is not to blame, so nothing is deleted.
    auto holder = openEncryptedDatabase(path, kCreate, "k", true);
    // The exclusive lock keeps other connections from reading, so the key cannot be checked. The
    // row 'x' is rolled back later, leaving "kept" as the only row.
    holder.exec("BEGIN EXCLUSIVE; INSERT INTO t(v) VALUES('x');");
    try {
        openEncryptedDatabase(path, kCreate, "k", true);
        ADD_FAILURE() << "a locked file opened";
    } catch (const SQLite::Exception& error) {
        // A lock has to be classed apart from corruption, or a busy cache would be mistaken for an
        // unreadable one and lose its rows.
        EXPECT_TRUE(error.isEnvironmentFailure()) << error.what();
        EXPECT_FALSE(error.isCorruption());
    }
    holder.exec("ROLLBACK;");
    auto reopened = openEncryptedDatabase(path, kCreate, "k", true);
    EXPECT_EQ(readRow(reopened), "kept");
}

TEST_F(CacheDatabase, SchemaOperationsVersionsAndWipe) {
    auto database = openEncryptedDatabase(folder.path() / "AssetCache01.dat", kCreate, "k", true);
    EXPECT_EQ(getUserVersion(database), 0);
    setPerformancePragmas(database);
    createTable(database, "assets", "id TEXT NOT NULL,PRIMARY KEY (id)");
    // Creating a table that exists, like dropping one that is gone further down, is no error.
    createTable(database, "assets", "id TEXT NOT NULL,PRIMARY KEY (id)");
    addColumn(database, "assets", "size INTEGER");
    database.exec(
        "CREATE INDEX byId ON assets(id); CREATE VIEW v AS SELECT id FROM assets;"
        "CREATE TRIGGER tr AFTER INSERT ON assets BEGIN SELECT 1; END;");
    createTable(database, "other", "x TEXT");
    dropTable(database, "other");
    dropTable(database, "other");
    // Only tables are listed: the view is left out, and so is the dropped table.
    EXPECT_EQ(getTableNames(database), ValueSet{"assets"});
    setUserVersion(database, 13);
    EXPECT_EQ(getUserVersion(database), 13);
    wipeDatabase(database);
    // sqlite_master also lists indexes, views and triggers, so a count of 0 shows that the wipe
    // removed more than the tables.
    SQLite::Statement schema(database, "SELECT count(*) FROM sqlite_master");
    schema.executeStep();
    EXPECT_EQ(schema.getColumn(0).getInt(), 0);
    EXPECT_EQ(thrownText([&] { selectColumnValues(database, "assets", "id"); }), "Table not found: assets");
}

TEST_F(CacheDatabase, ValueSetsAndTableComparison) {
    auto first = openEncryptedDatabase(folder.path() / "a.dat", kCreate, "k", true);
    auto second = openEncryptedDatabase(folder.path() / "b.dat", kCreate, "k", true);
    EXPECT_TRUE(compareTables(first, second, "id", "id"));  // no common table
    // The values are compared as sets, so the repeated 'a' and the row order do not matter. The
    // table `only` has no partner in the second database and is passed over.
    first.exec(
        "CREATE TABLE r(id TEXT); INSERT INTO r VALUES('b'),('a'),('a'); CREATE TABLE only(id TEXT); INSERT INTO only "
        "VALUES('z');");
    second.exec("CREATE TABLE r(key TEXT); INSERT INTO r VALUES('a'),('b');");
    EXPECT_EQ(selectColumnValues(first, "r", "id"), (ValueSet{"a", "b"}));
    EXPECT_TRUE(compareTables(first, second, "id", "key"));
    second.exec("INSERT INTO r VALUES('c');");
    EXPECT_FALSE(compareTables(first, second, "id", "key"));
    EXPECT_FALSE(compareColumnValues(first, "r", "id", second, "r", "key"));
}

TEST_F(CacheDatabase, BackupNamesAndCopies) {
    auto database = openEncryptedDatabase(folder.path() / "AssetCache01.dat", kCreate, "k", true);
    EXPECT_EQ(getBackupPath(database), folder.path() / "AssetCache01.backup");
    createTable(database, "t", "v TEXT");
    setUserVersion(database, 9);
    // The version becomes part of the name, except for 0: first .backup, then .backup9 once the
    // version is 9.
    EXPECT_EQ(getBackupPath(database), folder.path() / "AssetCache01.backup9");
    EXPECT_EQ(backupDatabase(database), folder.path() / "AssetCache01.backup9");
    database.exec("INSERT INTO t VALUES('later');");
    // openBackupCopy returns a function that takes a new backup of the database it is given and
    // opens that copy with the key.
    auto copy = openBackupCopy("k")(database);
    EXPECT_EQ(copy.getFilename(), (folder.path() / "AssetCache01.backup9").string());
    EXPECT_EQ(readRow(copy), "later");  // the second backup replaced the first

    auto noExtension = openEncryptedDatabase(folder.path() / "Plain", kCreate, "k", true);
    EXPECT_EQ(getBackupPath(noExtension), folder.path() / "Plain.backup");
    // The connection stays open while its file is removed, so the copy fails on a missing source;
    // the error has to name both source and target.
    std::filesystem::remove(folder.path() / "Plain");
    try {
        backupDatabase(noExtension);
        ADD_FAILURE() << "a missing file was copied";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("copy"), std::string::npos);
        EXPECT_EQ(error.path1(), folder.path() / "Plain");
        EXPECT_EQ(error.path2(), folder.path() / "Plain.backup");
    }
}

}  // namespace cache_database_test
}  // namespace kestrane::cdsa::data::cache
