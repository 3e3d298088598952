#include "StandInContentService.hpp"

#include "ResourceCatalogue.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <strings.h>

namespace kestrane::tools {

namespace {

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded{request.method,
                             request.target.substr(0, request.target.find('?')),
                             {},
                             request.params,
                             {},
                             request.body,
                             {},
                             {}};
    if (const auto mark = request.target.find('?'); mark != std::string::npos) {
        recorded.query = request.target.substr(mark + 1);
    }
    for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace(name, value);
    }
    for (const auto& [name, part] : request.files) {
        if (part.filename.empty()) {
            recorded.formFields[name] = part.content;
        } else {
            recorded.files.push_back({name, part.filename, part.content_type, part.content});
        }
    }
    return recorded;
}

// A regular file strictly inside the folder, else 404.
ScriptedResponse serveFile(const std::filesystem::path& folder, const std::string& decodedPath) {
    std::error_code error;
    const auto root = std::filesystem::canonical(folder, error);
    const auto file =
        std::filesystem::weakly_canonical(folder / std::filesystem::path(decodedPath).relative_path(), error);
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (error || rootEnd != root.end() || !std::filesystem::is_regular_file(file)) {
        return {404, "{}", "application/json", {}};
    }
    std::ifstream stream(file, std::ios::binary);
    std::string bytes(std::filesystem::file_size(file, error), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return {200, std::move(bytes), "application/octet-stream", {}};
}

bool isSlowPath(const std::string& path) { return path.rfind("/slow/", 0) == 0; }

// The body one byte a second, as a stalling mirror sends it, until the transfer ends or the service stops.
void trickle(httplib::Response& response, std::string body, const std::atomic<bool>& stopping) {
    response.status = 200;
    const auto size = body.size();
    response.set_content_provider(
        size, "application/octet-stream",
        [body = std::move(body), &stopping](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < next) {
                if (stopping.load())
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return sink.write(body.data() + offset, 1);
        });
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

StandInContentService::StandInContentService(std::filesystem::path contentFolder,
                                             const ServerCertificates& certificates)
    : contentFolder_(std::move(contentFolder)),
      server_(std::make_unique<httplib::SSLServer>(certificates.serverCertificate.c_str(),
                                                   certificates.serverKey.c_str())) {
    if (!server_->is_valid()) {
        throw std::runtime_error("The stand-in content service cannot load its certificate");
    }
    const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
        std::optional<ScriptedResponse> scripted;
        std::string path;
        std::optional<RecordedRequest> routed;
        {
            const std::lock_guard lock(mutex_);
            mostConcurrentRequests_ = std::max(mostConcurrentRequests_, ++concurrentRequests_);
            requests_.push_back(record(request));
            path = requests_.back().path;
            if (observer_)
                observer_(requests_.back());
            auto queue = scripted_.find({request.method, path});
            if (queue != scripted_.end() && !queue->second.empty()) {
                scripted = std::move(queue->second.front());
                queue->second.pop_front();
            } else {
                routed = requests_.back();
            }
        }
        for (const auto& [method, prefix, exact, route] : routes_) {
            if (routed && method == request.method && (exact ? path == prefix : path.starts_with(prefix))) {
                scripted = route(*routed);
                break;
            }
        }
        bool slow = false;
        if (!scripted && request.method == "GET") {
            scripted = answerResourceQuery(contentFolder_, request.path, request.params);
            if (!scripted) {
                scripted = serveFile(contentFolder_, request.path);
                slow = scripted->status == 200 && isSlowPath(request.path);
            }
        }
        if (!scripted)
            scripted = ScriptedResponse{200, "{}", "application/json", {}};
        std::this_thread::sleep_for(scripted->delay);
        {
            const std::lock_guard lock(mutex_);
            --concurrentRequests_;
        }
        if (slow) {
            trickle(response, std::move(scripted->body), stopping_);
            return;
        }
        response.status = scripted->status;
        for (const auto& [name, value] : scripted->headers) {
            response.set_header(name, value);
        }
        if (scripted->streamedBytes) {
            stream(response, *scripted);
            return;
        }
        response.set_content(std::move(scripted->body), scripted->contentType.c_str());
    };
    // Slow transfers each hold a thread of the server: enough of them that queries still get one.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // Small answers on a kept-alive connection would otherwise wait for the peer's delayed ACK.
    server_->set_tcp_nodelay(true);
    server_->Get(".*", answer);
    server_->Post(".*", answer);
    server_->Put(".*", answer);
    server_->Patch(".*", answer);
    server_->Delete(".*", answer);
}

StandInContentService::~StandInContentService() { stop(); }

void StandInContentService::stream(httplib::Response& response, const ScriptedResponse& scripted) {
    constexpr std::size_t kChunk = 64 * 1024;
    response.set_chunked_content_provider(
        scripted.contentType, [this, left = *scripted.streamedBytes, chunk = std::string(kChunk, 'x')](
                                  std::size_t, httplib::DataSink& sink) mutable {
            if (left == 0) {
                sink.done();
                return true;
            }
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (!sink.write(chunk.data(), length))
                return false;
            left -= length;
            streamedBytesSent_ += length;
            return true;
        });
}

void StandInContentService::start() {
    stopping_ = false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("The stand-in content service cannot bind a loopback port");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

void StandInContentService::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string StandInContentService::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void StandInContentService::route(const std::string& method, const std::string& pathPrefix, Route answer) {
    routes_.push_back({method, pathPrefix, false, std::move(answer)});
}

void StandInContentService::routeExactly(const std::string& method, const std::string& path, Route answer) {
    routes_.push_back({method, path, true, std::move(answer)});
}

void StandInContentService::script(const std::string& method, const std::string& path, ScriptedResponse response) {
    const std::lock_guard lock(mutex_);
    scripted_[{method, path}].push_back(std::move(response));
}

std::vector<RecordedRequest> StandInContentService::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void StandInContentService::clearRequests() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
    mostConcurrentRequests_ = concurrentRequests_;
}

int StandInContentService::mostConcurrentRequests() const {
    const std::lock_guard lock(mutex_);
    return mostConcurrentRequests_;
}

}  // namespace kestrane::tools
