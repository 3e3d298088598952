// The encrypted caches beside plain SQLite in the same run: 10k resources written and looked up through
// the resources cache (SQLCipher, each put one transaction) against the same statements through the
// plain sqlite3 library on an unencrypted file; and the read throughput of asset blobs.
//
// The plain library is loaded privately (its own symbols bound first) so that it and SQLCipher, which
// exports the same names, can live in one process; the agent itself never loads it.
#include "SampleMedian.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteAssetsCache.hpp"
#include "kestrane/cdsagent/data/cache/SQLiteResourcesCache.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cdsa = kestrane::cdsa;
using Clock = std::chrono::steady_clock;

namespace {

// Both the number of manifests generated and the divisor that turns the time of a whole pass into
// seconds per call: a pass of 2 s over 10000 resources is recorded as 0.0002 s.
constexpr int kResources = 10000;

// Fractional seconds on the steady clock, which a change to the system's time of day cannot move.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The few functions of the plain library the peer needs.
class PlainSqlite {
public:
    // Finds every function up front, so that a missing library or name throws here and not in the
    // middle of a timed pass.
    PlainSqlite() {
        // RTLD_LOCAL keeps the library's names out of the lookup of the rest of the process, and
        // RTLD_DEEPBIND makes its own calls find its own definitions first; without that they
        // could land in SQLCipher's functions of the same names. RTLD_NOW binds functions at load,
        // so that no first call pays for it while being timed.
        library_ = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (library_ == nullptr)
            throw std::runtime_error("libsqlite3.so.0 cannot be loaded");
        load(open, "sqlite3_open_v2");
        load(close, "sqlite3_close_v2");
        load(exec, "sqlite3_exec");
        load(prepare, "sqlite3_prepare_v2");
        load(bindText, "sqlite3_bind_text");
        load(bindInt, "sqlite3_bind_int");
        load(bindDouble, "sqlite3_bind_double");
        load(bindIndex, "sqlite3_bind_parameter_index");
        load(step, "sqlite3_step");
        load(finalize, "sqlite3_finalize");
        load(columnText, "sqlite3_column_text");
    }
    // The function pointers dangle from here on. A PlainResources closes its database through
    // them, so it has to be destroyed before its PlainSqlite.
    ~PlainSqlite() { ::dlclose(library_); }
    // A copy would close the same library handle a second time.
    PlainSqlite(const PlainSqlite&) = delete;
    PlainSqlite& operator=(const PlainSqlite&) = delete;

    // decltype takes only the type from the header's declaration, so each pointer gets the right
    // signature without referring to the function the program is linked with.
    decltype(&sqlite3_open_v2) open{};
    decltype(&sqlite3_close_v2) close{};
    decltype(&sqlite3_exec) exec{};
    decltype(&sqlite3_prepare_v2) prepare{};
    decltype(&sqlite3_bind_text) bindText{};
    decltype(&sqlite3_bind_int) bindInt{};
    decltype(&sqlite3_bind_double) bindDouble{};
    decltype(&sqlite3_bind_parameter_index) bindIndex{};
    decltype(&sqlite3_step) step{};
    decltype(&sqlite3_finalize) finalize{};
    decltype(&sqlite3_column_text) columnText{};

private:
    // Function is deduced from the member passed in, so the cast fits that member. Nothing ties
    // the name to it, though: member and string have to be kept in step by hand.
    template <typename Function>
    void load(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(library_, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("missing ") + name);
    }
    void* library_;
};

// The resources cache's statements for a put of a new resource and for a get, prepared per call as
// the cache does, on a plain file with the same pragmas and tables.
class PlainResources {
public:
    // The tables are made with a plain CREATE TABLE, so the file must not hold them yet; on a file
    // that does, run() throws. The api is kept by reference and must outlive this object.
    PlainResources(PlainSqlite& api, const std::string& file) : api_(api) {
        api_.open(file.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        run("PRAGMA mmap_size = 10485760;PRAGMA journal_mode = 'TRUNCATE';PRAGMA synchronous = '0';PRAGMA temp_store = "
            "'2';"
            "CREATE TABLE resources (id TEXT NOT NULL,manifestFormatVersion TEXT NOT NULL,type INTEGER NOT NULL,name "
            "TEXT NOT NULL,"
            "description TEXT NOT NULL,cacheStatus INTEGER NOT NULL,locked INTEGER NOT NULL,duration REAL,custom "
            "INTEGER NOT NULL,"
            "favorite INTEGER NOT NULL,options TEXT,PRIMARY KEY (id));"
            "CREATE TABLE tags (id TEXT NOT NULL,name TEXT NOT NULL,PRIMARY KEY (id, name));"
            "CREATE TABLE dependencies (id TEXT NOT NULL,dependencyId TEXT NOT NULL,orderId INTEGER,PRIMARY KEY (id, "
            "dependencyId));"
            "CREATE TABLE assets_rel (id TEXT NOT NULL,assetId TEXT NOT NULL,assetHash TEXT NOT NULL,PRIMARY KEY (id, "
            "assetId, assetHash));");
    }
    ~PlainResources() { api_.close(database_); }
    // A copy would close the same connection twice.
    PlainResources(const PlainResources&) = delete;
    PlainResources& operator=(const PlainResources&) = delete;

    void put(const cdsa::domain::ResourceManifest& manifest) {
        const std::string id = manifest.id.toString();
        // Outside a transaction a savepoint opens one, and its RELEASE below commits it. A
        // resource with two tags and one dependency therefore costs one commit; without the
        // savepoint its four inserts would each be a transaction of their own.
        run("SAVEPOINT change");
        // Finds no row for a new id; the lookup is here for its cost, as part of the sequence
        // being compared.
        statement("SELECT * FROM resources WHERE id = :id", {{":id", id}});
        // The type and the duration go in through the last two arguments, because the list of
        // pairs carries only text. A manifest without a duration is stored with 0.0, not NULL.
        statement(
            "INSERT OR REPLACE INTO resources(id, manifestFormatVersion, type, name, description, cacheStatus, locked, "
            "duration, "
            "custom, options, favorite) VALUES(:id, :manifestFormatVersion, :type, :name, :description, 0, 0, "
            ":duration, 0, "
            ":options, 0)",
            {{":id", id},
             {":manifestFormatVersion", manifest.manifestFormatVersion.toString()},
             {":name", manifest.name},
             {":description", manifest.description},
             {":options", manifest.options.dump()}},
            static_cast<int>(manifest.type), manifest.duration.value_or(0.0F));
        // Each tag is prepared and inserted on its own, so the two tags of a sample cost two
        // statements. The key is (id, name): a repeated tag replaces its row and does not fail.
        for (const auto& tag : manifest.tags)
            statement("INSERT OR REPLACE INTO tags(id, name) VALUES(:id, :name)", {{":id", id}, {":name", tag}});
        for (const auto& dependency : manifest.dependencies) {
            statement("INSERT OR REPLACE INTO dependencies(id, dependencyId, orderId) VALUES(:id, :dependencyId, 0)",
                      {{":id", id}, {":dependencyId", dependency.toString()}});
        }
        run("RELEASE change");
    }

    // Four lookups by id, each served by a primary key that begins with id. The rows are read and
    // dropped: no manifest is put together from them. Nothing here writes to assets_rel, so that
    // lookup comes back empty.
    void get(const cdsa::domain::Guid& guid) {
        const std::string id = guid.toString();
        statement("SELECT * FROM resources WHERE id = :id", {{":id", id}});
        statement("SELECT * FROM tags WHERE id = :id", {{":id", id}});
        statement("SELECT * FROM assets_rel WHERE id = :id", {{":id", id}});
        statement("SELECT * FROM dependencies WHERE id = :id ORDER BY orderId ASC", {{":id", id}});
    }

private:
    // For SQL without parameters or wanted rows. exec runs all the statements of the text in order
    // and stops at the first that fails; the SQL itself becomes the message of the exception.
    void run(const char* sql) {
        if (api_.exec(database_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
    }

    // Binds the texts (and, when given, :type and :duration), steps through every row, reads each
    // row's first column.
    void statement(const char* sql, const std::vector<std::pair<const char*, std::string>>& texts, int type = -1,
                   double duration = 0.0) {
        sqlite3_stmt* prepared = nullptr;
        // The -1 reads the SQL up to its terminating zero. Only the first statement of a text is
        // compiled, so a text with several belongs in run().
        if (api_.prepare(database_, sql, -1, &prepared, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        for (const auto& [name, value] : texts) {
            // Parameters are found by name, colon included, so the order of the pairs does not
            // matter. SQLITE_TRANSIENT makes SQLite take its own copy of the text, and the length
            // is passed, so no terminator is needed.
            api_.bindText(prepared, api_.bindIndex(prepared, name), value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        }
        // The default of -1 marks a statement without :type and :duration; the two are bound
        // together or not at all.
        if (type >= 0) {
            api_.bindInt(prepared, api_.bindIndex(prepared, ":type"), type);
            api_.bindDouble(prepared, api_.bindIndex(prepared, ":duration"), duration);
        }
        // This loop also carries out the inserts: their first step does the work and returns
        // SQLITE_DONE, so the body is not entered. A SELECT takes one step for each row and one
        // more to learn that there are no others.
        while (api_.step(prepared) == SQLITE_ROW)
            benchmark::DoNotOptimize(api_.columnText(prepared, 0));
        api_.finalize(prepared);
    }

    PlainSqlite& api_;
    sqlite3* database_ = nullptr;
};

// Every manifest gets an id of its own, so each put is a first insert. The other texts and numbers
// are the same throughout, which keeps the rows equal in size, and the dependency is a fresh id
// that is not stored as a resource.
std::vector<cdsa::domain::ResourceManifest> sampleResources() {
    std::vector<cdsa::domain::ResourceManifest> manifests(kResources);
    for (auto& manifest : manifests) {
        manifest.id = cdsa::domain::Guid::generate();
        manifest.type = cdsa::domain::ResourceType::sound;
        manifest.name = "A sound of the catalogue";
        manifest.description = "Something to listen to, with a description of ordinary length.";
        manifest.tags = {"calm", "nature"};
        manifest.dependencies = {cdsa::domain::Guid::generate()};
        manifest.options = {{"volume", 0.8}, {"loop", 0}};
        manifest.duration = 3.5F;
    }
    return manifests;
}

// The configuration of a cache folder, installed process-wide as the agent does.
cdsa::AgentConfig cacheConfig(const ScratchFolder& folder) {
    nlohmann::json document = cdsa::buildDefaultConfig();
    document["downloadPath"] = folder.path().string();
    document["cacheKey"] = "benchmark-key";
    cdsa::AgentConfig config(document, cdsa::Environment::kIntegration);
    // Installed as well as returned, so that code asking the registry sees the same folder and key
    // as the caches built from the returned copy.
    cdsa::registry::installAgentConfig(config);
    return config;
}

// Each iteration fills two new databases and times four passes over the same manifests: cache
// puts, plain puts, cache gets, plain gets. As both sides take turns within one iteration, a slow
// spell of the machine is less likely to fall on one side alone.
void BM_ResourcesCacheBesidePlainSqlite(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    PlainSqlite api;
    // Made once, outside the loop, so that generating ids is not timed.
    const auto manifests = sampleResources();
    std::vector<double> cachePuts, plainPuts, cacheGets, plainGets;
    for (auto _ : state) {
        // Declared first in the iteration and so destroyed last, after the databases opened inside
        // it are closed.
        ScratchFolder folder;
        const auto config = cacheConfig(folder);
        cdsa::data::cache::SQLiteAssetsCache assets(config, folder.path() / "AssetCache01.dat", true);
        // Works with the assets cache it is given, which is therefore built before it and
        // destroyed after it.
        cdsa::data::cache::SQLiteResourcesCache resources(config, folder.path() / "ResourceCache01.dat", assets, true);
        PlainResources plain(api, folder.file("Plain.dat"));

        auto start = Clock::now();
        for (const auto& manifest : manifests)
            resources.put(manifest.id, manifest);
        cachePuts.push_back(secondsSince(start) / kResources);
        start = Clock::now();
        for (const auto& manifest : manifests)
            plain.put(manifest);
        plainPuts.push_back(secondsSince(start) / kResources);

        start = Clock::now();
        for (const auto& manifest : manifests)
            benchmark::DoNotOptimize(resources.get(manifest.id));
        cacheGets.push_back(secondsSince(start) / kResources);
        start = Clock::now();
        for (const auto& manifest : manifests)
            plain.get(manifest.id);
        plainGets.push_back(secondsSince(start) / kResources);
        // Multiplying by kResources gives back the whole pass: 0.0002 s a put is reported as 2 s.
        // Only the cache's puts count as the iteration's time; the other three passes show up in
        // the counters alone.
        state.SetIterationTime(cachePuts.back() * kResources);
    }
    kestrane::benchmarks::reportAgainstPeer(state, "cache_put", cachePuts, "plain_sqlite_put", plainPuts);
    kestrane::benchmarks::reportAgainstPeer(state, "cache_get", cacheGets, "plain_sqlite_get", plainGets);
    // The reciprocal of the seconds per call: a median of 0.0002 s gives 5000 puts per second.
    state.counters["cache_puts_per_s"] = 1.0 / kestrane::benchmarks::median(cachePuts);
    state.counters["cache_gets_per_s"] = 1.0 / kestrane::benchmarks::median(cacheGets);
}
// The count is fixed because an iteration takes far longer than the time it reports, which covers
// one pass of four.
BENCHMARK(BM_ResourcesCacheBesidePlainSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Whole payloads read back from the assets database (at the RAM-size limit) and the heavy one (1 MB).
void BM_AssetBlobReads(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    ScratchFolder folder;
    const auto config = cacheConfig(folder);
    cdsa::data::cache::SQLiteAssetsCache assets(config, folder.path() / "AssetCache01.dat", true);
    cdsa::domain::Asset asset;
    asset.manifest.id = cdsa::domain::Guid::generate();
    asset.manifest.hash = "hash";
    asset.manifest.type = cdsa::domain::AssetType::thumbnail;
    asset.payload.assign(payloadBytes, 0x5A);
    // Stored once before the loop, so only the reads are timed, all of them of this one key.
    assets.put(asset);
    for (auto _ : state)
        benchmark::DoNotOptimize(assets.get(asset.manifest.key()));
    // Lets the library work out bytes per second: 1000 reads of 102400 bytes count as 102400000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadBytes));
}
BENCHMARK(BM_AssetBlobReads)->Arg(102400)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
