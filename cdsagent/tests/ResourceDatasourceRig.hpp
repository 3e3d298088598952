#pragma once

// A resource datasource against the stand-in service, with a download folder of its own and a fixed
// token; one service per test suite.
#include "FixedTokenAuthorizer.hpp"
#include "StandInService.hpp"
#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kestrane::cdsa::testing {

inline constexpr const char* kUserToken = "user-token-5f1c";

class ResourceDatasourceRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The start log of a request names the configured service host; requests go to the stand-in.
        setenv(settings::kServiceHost, "https://content.invalid", 1);
        server = new StandInService();
    }
    static void TearDownTestSuite() { delete server; }
    // Tests share the service, so what an earlier one requested, served or downloaded is cleared
    // here. The download folder is created again because writeDownload does not create it.
    void SetUp() override {
        server->service.clearRequests();
        std::filesystem::remove_all(server->content / "resources");
        std::filesystem::create_directories(downloads());
    }
    void TearDown() override { std::filesystem::remove_all(downloads()); }

    static std::filesystem::path downloads() { return server->folder / "downloads"; }

    // The datasource gets raw pointers to members of the fixture. A second call replaces
    // transport_ and authorizer_, so let go of the earlier datasource before making another.
    std::unique_ptr<data::datasources::RESTResourceDatasource> datasource(const std::string& token = kUserToken) {
        auto document = configWithTimeouts(3000, 10000, 10000).document();
        // The path is added to the JSON document and the config built anew from it, which keeps
        // the three timeouts set above.
        document["downloadPath"] = downloads().string();
        const AgentConfig config(document, Environment::kProduction);
        transport_ = std::make_unique<data::connection::CDSRestInCurlConnection>(server->service.baseUrl(), config,
                                                                                 server->trust());
        authorizer_ = std::make_unique<FixedTokenAuthorizer>(token);
        return std::make_unique<data::datasources::RESTResourceDatasource>(config, transport_.get(), authorizer_.get(),
                                                                           &executor_, LocalFileFolders({downloads()}));
    }

    // Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of the
    // statement, so the file is complete on return.
    static void writeDownload(const std::string& name, const std::string& bytes) {
        std::ofstream(downloads() / name, std::ios::binary) << bytes;
    }

    static inline StandInService* server = nullptr;

private:
    TaskExecutor executor_{3};
    std::unique_ptr<data::connection::CDSRestInCurlConnection> transport_;
    std::unique_ptr<FixedTokenAuthorizer> authorizer_;
};

// A resource object in the service's JSON form.
inline nlohmann::json resourceJson(const std::string& id, const std::string& type = "voice") {
    // The name takes the first four characters of the id: "abcd-1" gives "Resource abcd", and a
    // shorter id is used whole.
    return {{"id", id},
            {"manifestFormatVersion", "1.0.0"},
            {"type", type},
            {"name", "Resource " + id.substr(0, 4)},
            {"description", ""},
            {"custom", false},
            {"tags", nlohmann::json::array()},
            {"assets", nlohmann::json::array()},
            {"dependencies", nlohmann::json::array()},
            {"cacheStatus", 0}};
}

}  // namespace kestrane::cdsa::testing
