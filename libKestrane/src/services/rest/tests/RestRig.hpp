#pragma once

#include "BusTestSupport.hpp"
#include "ServerCertificates.hpp"
#include "StandInContentService.hpp"
#include "kestrane/services/rest/RestClient.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace kestrane::resttest {

// A stand-in HTTPS service with a CA and pin made for this run, and a client that pins it.
struct ServiceRig {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("kestrane-rest-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    tools::ServerCertificates certificates =
        (std::filesystem::create_directories(folder / "content"), tools::makeServerCertificates(folder / "tls"));
    tools::StandInContentService service{folder / "content", certificates};
    RestClient client{{PinnedHost{"127.0.0.1", {certificates.caPem, certificates.publicKeyPin}}}};

    ServiceRig() { service.start(); }
    ~ServiceRig() {
        service.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string url(const std::string& path) const { return service.baseUrl() + path; }
};

// The one callback a request ended with.
struct Outcome {
    bool succeeded = false;
    RestResponse response;
};

// Collects the outcome of an asynchronous request and waits for it.
class AwaitedOutcome {
public:
    RestCallback success() {
        return [this](const RestResponse& response) { store(true, response); };
    }
    RestCallback error() {
        return [this](const RestResponse& response) { store(false, response); };
    }
    // Waits for the callback, at most `bound`.
    std::optional<Outcome> wait(std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, bound, [this] { return outcome_.has_value(); });
        return outcome_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void store(bool succeeded, const RestResponse& response) {
        {
            std::lock_guard lock(mutex_);
            ++calls_;
            outcome_ = Outcome{succeeded, response};
        }
        done_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome> outcome_;
    int calls_ = 0;
};

using bustest::LogCapture;

}  // namespace kestrane::resttest
