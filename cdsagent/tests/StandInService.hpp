/*
 * Sets up a local content service for a test suite, with helpers for its files, its client
 * configuration and its log output. Constructing StandInService creates the folders and
 * certificates and starts the service; destroying it stops the service and deletes the folder.
 * Clients reach it with the trust built from the same certificates, and tests place the files to
 * be served with writeContent.
 */
#pragma once

#include "StandInContentService.hpp"
#include "kestrane/cdsagent/app/AgentConfig.hpp"
#include "kestrane/cdsagent/data/connection/CDSRestInCurlConnection.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace kestrane::cdsa::testing {

// A stand-in content service over a content folder, both made in a fresh folder under the build's
// temporary space, with its own CA and pin; one per test suite.
struct StandInService {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("kestrane-cds-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::path content = folder / "content";
    // Members initialise in declaration order and each uses the earlier ones, so keep this order.
    // The comma operator creates the content folder, and with it its parent, before the
    // certificates are made.
    tools::ServerCertificates certificates =
        (std::filesystem::create_directories(content), tools::makeServerCertificates(folder / "tls"));
    tools::StandInContentService service{content, certificates};

    StandInService() { service.start(); }
    ~StandInService() {
        service.stop();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    https::TlsTrust trust() const { return {certificates.caPem, certificates.publicKeyPin}; }

    void writeContent(const std::string& name, const std::string& bytes) const {
        // A name may include folders: "resources/a.json" first creates "resources" under the
        // content folder.
        std::filesystem::create_directories((content / name).parent_path());
        std::ofstream(content / name, std::ios::binary) << bytes;
    }
};

// All three are in milliseconds: (3000, 10000, 10000) allows 3 s to connect and 10 s each for a
// request and a download.
inline AgentConfig configWithTimeouts(std::int64_t connectMs, std::int64_t requestMs, std::int64_t downloadMs) {
    return AgentConfig(nlohmann::json{{"cdsConnectionTimeoutMillisecs", connectMs},
                                      {"cdsRequestTimeoutMillisecs", requestMs},
                                      {"downloadAssetTimeoutMillisecs", downloadMs}},
                       Environment::kProduction);
}

// Every line logged while it lives, at every level.
class CapturedLog {
public:
    // No pattern is set, so lines carry spdlog's default prefix with time, logger name and level.
    // A search for "captured" would therefore match any line.
    CapturedLog()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)), previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("captured", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    bool contains(const std::string& text) const {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace kestrane::cdsa::testing
