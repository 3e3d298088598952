// The content service client beside the curl program, in the same run, both against the stand-in
// content service program in a process of its own: a 50 MB asset downloaded and checked against its
// SHA-256 digest, and small resource manifests fetched one after another. The agent opens a connection
// per request (with its TLS handshake); curl fetches the same manifests over one kept-alive connection.
#include "FixedTokenAuthorizer.hpp"
#include "SampleMedian.hpp"
#include "kestrane/bus/HexString.hpp"
#include "kestrane/cdsagent/data/connection/CDSRestInCurlConnection.hpp"
#include "kestrane/cdsagent/data/datasources/RESTAssetDatasource.hpp"
#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace cdsa = kestrane::cdsa;
namespace https = kestrane::https;
using Clock = std::chrono::steady_clock;
using kestrane::benchmarks::reportAgainstPeer;

namespace {

// Decimal megabytes, as is the division by 1e6 in the rate below.
constexpr std::size_t kAssetBytes = 50U * 1000U * 1000U;
// Both the number of manifests served and the divisor that turns a pass into seconds per request.
constexpr int kManifests = 50;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The stand-in program serving a content folder, with the address, CA file and pin it printed.
struct StandInProgram {
    // Declared first: the content path is built from it, and the process, declared later, is
    // destroyed before the folder it serves from.
    ScratchFolder scratch;
    std::filesystem::path content = scratch.path() / "content";
    std::unique_ptr<kestrane::testing::ChildProcess> process;
    std::string address;
    std::string caFile;
    std::string pin;

    // A name may contain folders, as in "resources/<id>.json", so these are made first. The stream
    // is a temporary that closes at the end of its statement, so the bytes are written out when
    // this returns.
    void writeContent(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((content / name).parent_path());
        std::ofstream(content / name, std::ios::binary) << bytes;
    }

    // Fills in address, caFile and pin, which are empty until then; trust() and curl() are of use
    // only afterwards. Throws when no pin has appeared within 30 s.
    void start() {
        const auto log = scratch.path() / "standin.log";
        process = std::make_unique<kestrane::testing::ChildProcess>(
            std::vector<std::string>{KESTRANE_CDS_STANDIN_PROGRAM, content.string(), (scratch.path() / "tls").string()},
            log);
        // Looks into the log every 20 ms, each time from its beginning. The wait ends with the
        // pin, so it relies on the address and the CA file being in the log by then.
        for (const auto deadline = Clock::now() + std::chrono::seconds(30); pin.empty() && Clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream file(log);
            // Reads the log as pairs of words, a key and its value. The value of an unknown key is
            // assigned to key itself, which the next read overwrites, so other pairs in the log do
            // no harm.
            for (std::string key, value; file >> key >> value;) {
                (key == "address" ? address : key == "ca" ? caFile : key == "pin" ? pin : key) = value;
            }
        }
        if (pin.empty())
            throw std::runtime_error("the stand-in content service did not start");
    }

    // The agent's client takes the certificate as PEM text where curl takes a file name, so the
    // file is read in whole.
    https::TlsTrust trust() const {
        std::ifstream file(caFile);
        std::stringstream pem;
        pem << file.rdbuf();
        return {pem.str(), pin};
    }

    // curl with the same trust as the agent: the stand-in's CA and its public key pin.
    std::vector<std::string> curl() const {
        // With --fail an HTTP error makes curl exit with a code other than 0, which runCurl()
        // reports; otherwise an error page would be timed as a good answer.
        return {"curl", "--silent", "--fail", "--cacert", caFile, "--pinnedpubkey", pin};
    }
};

cdsa::AgentConfig benchmarkConfig() {
    // The 60 s for requests and downloads leave room for the large asset on a slow machine; a
    // timeout would end the measurement.
    return cdsa::AgentConfig(nlohmann::json{{"cdsConnectionTimeoutMillisecs", 3000},
                                            {"cdsRequestTimeoutMillisecs", 60000},
                                            {"downloadAssetTimeoutMillisecs", 60000}},
                             cdsa::Environment::kProduction);
}

void runCurl(const std::vector<std::string>& command, const std::filesystem::path& output, benchmark::State& state) {
    // A new process for each call, so curl's own start is part of its time. SkipWithError only
    // marks the state: this function returns and the caller finishes its current iteration.
    if (kestrane::testing::ChildProcess::run(command, output) != 0)
        state.SkipWithError("curl failed");
}

void BM_AssetDownloadBesideCurl(benchmark::State& state) {
    spdlog::set_level(spdlog::level::err);
    StandInProgram server;
    std::string bytes(kAssetBytes, '\0');
    // The seed is fixed and the generator's sequence is set by the C++ standard, so every run
    // serves the same bytes. Each byte keeps the low eight bits of a number.
    std::mt19937 random(7);
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    server.writeContent("assets/large.bin", bytes);
    // Becomes the manifest's hash, which the download is checked against. The curl command does no
    // such check, so hashing 50 MB weighs on the agent's side alone.
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest);
    server.start();

    // Built after start(), which supplies the address and the trust. The datasource below gets
    // pointers to this and to the authorizer, so both are declared before it.
    cdsa::data::connection::CDSRestInCurlConnection transport(server.address, benchmarkConfig(), server.trust());
    const cdsa::testing::FixedTokenAuthorizer authorizer("benchmark-token");
    const cdsa::data::datasources::RESTAssetDatasource assets(cdsa::AgentConfig{}, &transport, &authorizer);
    cdsa::domain::AssetManifest manifest;
    manifest.id = kestrane::agents::bus::Uuid::generate();
    manifest.hash = kestrane::agents::bus::toHexString(digest, sizeof digest);
    manifest.url = server.address + "/assets/large.bin";
    auto curl = server.curl();
    // No output option is given, so curl writes the asset to its standard output, which goes to
    // the file below.
    curl.push_back(manifest.url);
    const auto curlOutput = server.scratch.path() / "curl-download.bin";

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto asset = assets.getAsset(manifest);
        benchmark::DoNotOptimize(asset.payload.data());
        ours.push_back(secondsSince(start));
        // The agent's download alone is the iteration's time; curl's appears only in the counters.
        state.SetIterationTime(ours.back());

        start = Clock::now();
        runCurl(curl, curlOutput, state);
        theirs.push_back(secondsSince(start));
    }
    // Taken before the samples are moved into the report, after which the vector must not be
    // relied on.
    const double oursMedian = kestrane::benchmarks::median(ours);
    reportAgainstPeer(state, "agent_download", std::move(ours), "curl", std::move(theirs));
    // 50 MB in a median of 0.5 s gives 100 MB per second.
    state.counters["agent_MB_per_s"] = static_cast<double>(kAssetBytes) / 1e6 / oursMedian;
}
BENCHMARK(BM_AssetDownloadBesideCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ManifestRequestsBesideCurlKeepAlive(benchmark::State& state) {
    spdlog::set_level(spdlog::level::err);
    setenv(cdsa::settings::kServiceHost, "https://content.invalid", 1);
    StandInProgram server;
    std::vector<cdsa::domain::Guid> ids;
    for (int index = 0; index < kManifests; ++index) {
        ids.push_back(cdsa::domain::Guid::generate());
        const auto id = ids.back().toString();
        // Assets and dependencies are empty, so a manifest names nothing further to fetch and each
        // costs one small answer.
        const nlohmann::json manifest{{"id", id},
                                      {"manifestFormatVersion", "1.0.0"},
                                      {"type", "sound"},
                                      {"name", "Sound"},
                                      {"description", ""},
                                      {"custom", false},
                                      {"tags", nlohmann::json::array()},
                                      {"assets", nlohmann::json::array()},
                                      {"dependencies", nlohmann::json::array()}};
        server.writeContent("resources/" + id + ".json", manifest.dump());
    }
    server.start();
    auto curl = server.curl();
    // All 50 addresses go on one command line: a connection can be kept only within one curl
    // process, and 50 processes would each need a handshake.
    for (const auto& id : ids)
        curl.push_back(server.address + "/v1/content/sounds/" + id.toString() + "/?sdkVersion=3.5.0&");
    cdsa::data::connection::CDSRestInCurlConnection transport(server.address, benchmarkConfig(), server.trust());
    const cdsa::testing::FixedTokenAuthorizer authorizer("benchmark-token");
    // Declared before the datasource, which receives a pointer to it, and so destroyed after it.
    cdsa::TaskExecutor executor(1);
    cdsa::data::datasources::RESTResourceDatasource resources(benchmarkConfig(), &transport, &authorizer, &executor,
                                                              cdsa::LocalFileFolders({}));
    const auto curlOutput = server.scratch.path() / "curl-manifests.json";

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const auto& id : ids)
            benchmark::DoNotOptimize(resources.getResource(id, cdsa::domain::ResourceType::sound));
        // Stored per manifest: 50 requests in 0.25 s are 0.005 s each. The next line multiplies by
        // 50 again to report the whole pass.
        ours.push_back(secondsSince(start) / kManifests);
        state.SetIterationTime(ours.back() * kManifests);

        start = Clock::now();
        runCurl(curl, curlOutput, state);
        // The single start of the curl process is spread over the 50 manifests as well.
        theirs.push_back(secondsSince(start) / kManifests);
    }
    // Both medians are needed for the rates after the samples have been moved away, so they are
    // worked out first.
    const double oursMedian = kestrane::benchmarks::median(ours);
    const double theirsMedian = kestrane::benchmarks::median(theirs);
    reportAgainstPeer(state, "agent_request", std::move(ours), "curl_keepalive_request", std::move(theirs));
    // Requests one after another, so the rate is the reciprocal of the time of one: 0.005 s gives
    // 200 per second.
    state.counters["agent_requests_per_s"] = 1.0 / oursMedian;
    state.counters["curl_keepalive_requests_per_s"] = 1.0 / theirsMedian;
}
BENCHMARK(BM_ManifestRequestsBesideCurlKeepAlive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
