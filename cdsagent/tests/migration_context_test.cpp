/*
 * Drives MigrationContextImpl with scripted steps and checks which steps run, in what order and on
 * which database file. A RecordingStep logs its calls into the fixture's shared list, and the
 * copier logs there too, so one vector comparison covers the whole sequence of migrating,
 * validating and copying. A test fills a StrategySet, hands it to a context together with a new
 * backup.dat and the fixture's target, and then calls run with a version range. An empty set takes
 * another path and leaves the context with the built-in steps.
 */
#include "ThrownText.hpp"

#include "kestrane/cdsagent/data/cache/CacheDatabase.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/cdsagent/data/cache/migration/MigrationContext.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::cdsa::data::cache::migration {
namespace migration_context_test {

using Calls = std::vector<std::string>;

// The results of migrate and validate are fixed at construction. The step keeps a reference to the
// log, so the log must outlive the context that takes the step over; as a fixture member it does.
class RecordingStep : public MigrationStrategy {
public:
    RecordingStep(int version, Calls& calls, bool migrates = true, bool valid = true)
        : version_(version), calls_(calls), migrates_(migrates), valid_(valid) {}
    bool migrate(SQLite::Database& oldDatabase, SQLite::Database&) override {
        calls_.push_back("migrate " + std::to_string(version_) + " from " +
                         pathOfUtf8(oldDatabase.getFilename()).filename().string());
        return migrates_;
    }
    int fromVersion() const override { return version_; }
    bool validate(SQLite::Database&, SQLite::Database&) override {
        calls_.push_back("validate " + std::to_string(version_));
        return valid_;
    }

private:
    int version_;
    Calls& calls_;
    bool migrates_;
    bool valid_;
};

class MigrationContextTest : public ::testing::Test {
protected:
    SQLite::Database open(const std::string& name) {
        return openEncryptedDatabase(folder.path() / name, kOpenOrCreate, kNoKey, false);
    }

    // Each copy opens the next numbered file, so a step shows which working copy it was given.
    DatabaseCopier copier() {
        return [this](SQLite::Database&) {
            calls.push_back("copy");
            // The counter is raised before use, so the first copy is copy1.dat.
            return open("copy" + std::to_string(++copies) + ".dat");
        };
    }

    // Must stay above target, whose initializer opens a file in this folder. Members are destroyed
    // in reverse, so target closes before the folder goes.
    ScratchFolder folder;
    SQLite::Database target = open("target.dat");
    Calls calls;
    int copies = 0;
};

TEST_F(MigrationContextTest, RunsTheRangeInOrderBothEndsIncludedEachFromThePreviousCopy) {
    StrategySet strategies;
    // Steps 9 and 12 lie outside the range 10 to 11, so neither may show up in the log.
    for (int version : {12, 9, 10, 11})
        strategies.insert(std::make_unique<RecordingStep>(version, calls));
    EXPECT_FALSE(
        strategies.insert(std::make_unique<RecordingStep>(10, calls, false)).second);  // the first for a version stays
    MigrationContextImpl<SQLiteResourcesCache> context(open("backup.dat"), target, strategies);
    // The context has taken the steps out of the caller's set.
    EXPECT_TRUE(strategies.empty());
    context.run(10, 11, copier());
    // A copy follows each validated step, the last one included. Step 11 therefore reads
    // copy1.dat, the copy made after step 10.
    EXPECT_EQ(calls, (Calls{"migrate 10 from backup.dat", "validate 10", "copy", "migrate 11 from copy1.dat",
                            "validate 11", "copy"}));
}

TEST_F(MigrationContextTest, SkipsValidationFailuresAndMissingSteps) {
    StrategySet strategies;
    // A step whose migrate returns false is neither validated nor copied, and the run goes on to
    // the next version. Step 9 then fails its validation, which throws, so step 10 is not reached.
    strategies.insert(std::make_unique<RecordingStep>(8, calls, false));
    strategies.insert(std::make_unique<RecordingStep>(9, calls, true, false));
    strategies.insert(std::make_unique<RecordingStep>(10, calls));
    MigrationContextImpl<SQLiteResourcesCache> context(open("backup.dat"), target, strategies);
    const auto failure = testing::thrownText([&] { context.run(8, 13, copier()); });
    EXPECT_EQ(failure, "Validation failed on migration from database: " + (folder.path() / "backup.dat").string() +
                           " to database: " + (folder.path() / "target.dat").string());
    // Step 9 still reads backup.dat because step 8 produced no copy.
    EXPECT_EQ(calls, (Calls{"migrate 8 from backup.dat", "migrate 9 from backup.dat", "validate 9"}));

    // The steps end at 10, so a start at 11 finds none. The earlier throw does not stop the same
    // context from being run again.
    EXPECT_EQ(testing::thrownText([&] { context.run(11, 13, copier()); }),
              "Missing 'from' or 'to' schema versions provided for migration or no migration strategy for the current "
              "schema version is implemented");
}

TEST_F(MigrationContextTest, AnEmptySetTakesTheBuiltInChain) {
    StrategySet none;
    MigrationContextImpl<SQLiteResourcesCache> context(open("backup.dat"), target, none);
    // The built-in step from 12 is there: a file at 12 would be migrated, one at 13 finds no step.
    EXPECT_NE(testing::thrownText([&] { context.run(13, 13, copier()); }), "");
    EXPECT_EQ(builtInStrategies<SQLiteResourcesCache>().size(), 5U);
    EXPECT_EQ((*builtInStrategies<SQLiteAssetsCache>().begin())->fromVersion(), 8);
}

}  // namespace migration_context_test
}  // namespace kestrane::cdsa::data::cache::migration
