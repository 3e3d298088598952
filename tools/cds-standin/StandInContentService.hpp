#pragma once

#include "ServerCertificates.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace httplib {
class SSLServer;
struct Response;
}  // namespace httplib

namespace kestrane::tools {

// What the stand-in service saw of one request.
struct RecordedRequest {
    struct FilePart {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };
    std::string method;
    std::string path;                                // as sent, still percent-encoded, query excluded
    std::string query;                               // as sent
    std::multimap<std::string, std::string> params;  // the query decoded
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::map<std::string, std::string> formFields;
    std::vector<FilePart> files;

    std::string header(const std::string& name) const;
};

struct ScriptedResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    // Held this long before the answer, so that requests sent at the same time are seen together.
    std::chrono::milliseconds delay{0};
    // When set, the body is this many bytes of 'x' sent in chunks with no declared length, for as long
    // as the client takes them (in place of body).
    std::optional<std::uint64_t> streamedBytes{};
};

// A local HTTPS stand-in for the content service on a loopback port: GET answers the resource queries
// from the folder's resources/<id>.json manifests and serves the folder's other files, those under
// slow/ at one byte a second; responses scripted for a method and path are answered first, in order; any
// other request is answered 200 "{}" (GET of a missing file: 404). Every request is recorded.
class StandInContentService {
public:
    // Requests answered at once, slow transfers included.
    static constexpr int kServerThreads = 32;

    StandInContentService(std::filesystem::path contentFolder, const ServerCertificates& certificates);
    ~StandInContentService();
    StandInContentService(const StandInContentService&) = delete;
    StandInContentService& operator=(const StandInContentService&) = delete;

    // Binds a free port on 127.0.0.1 and serves on a thread of its own.
    void start();
    void stop();
    int port() const { return port_; }
    std::string baseUrl() const;

    void script(const std::string& method, const std::string& path, ScriptedResponse response);
    using Route = std::function<ScriptedResponse(const RecordedRequest&)>;
    // Answers the requests of a method whose path begins with the prefix, when no scripted response is left;
    // called on the server's threads, at the same time for requests that arrive together. Set before start.
    void route(const std::string& method, const std::string& pathPrefix, Route answer);
    // Answers only the path itself.
    void routeExactly(const std::string& method, const std::string& path, Route answer);
    // Called with each request as it is recorded, one at a time; set before start.
    void observeRequests(std::function<void(const RecordedRequest&)> observer) { observer_ = std::move(observer); }
    std::vector<RecordedRequest> requests() const;
    // Also resets the count of requests seen at the same time.
    void clearRequests();
    // The most requests that were being answered at the same time.
    int mostConcurrentRequests() const;
    // The bytes of streamed bodies that clients took, over all requests.
    std::uint64_t streamedBytesSent() const { return streamedBytesSent_; }

private:
    void stream(httplib::Response& response, const ScriptedResponse& scripted);

    std::filesystem::path contentFolder_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedResponse>> scripted_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> observer_;
    struct RouteEntry {
        std::string method;
        std::string path;
        bool exact;
        Route answer;
    };
    std::vector<RouteEntry> routes_;
    int concurrentRequests_ = 0;
    int mostConcurrentRequests_ = 0;
    std::atomic<std::uint64_t> streamedBytesSent_{0};
};

}  // namespace kestrane::tools
