// The Kestrane program with the real agents, its account and content services the stand-in over HTTPS, named
// by the environment as a development run names them: a login link's code signs the user in, and the content
// agent then asks the content service with the user's token; a token the content service refuses is reported
// by the agent, renewed once, and the agent answers the refused request and goes on with the renewed token;
// after a logout the agent holds no token.
#include "PrintedBus.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "ServerCertificates.hpp"
#include "StandInAccountService.hpp"
#include "StandInContentService.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;
namespace bus = agents::bus;

// A command as the audio agent would send it.
bus::Message agentCommand(const std::string& type) {
    return bustest::command(bus::Channel::Commands, 150,
                            {{"type", type},
                             {"id", bus::Uuid::generate().toString()},
                             {"sourceType", "AudioAgent"},
                             {"sourceUuid", bus::Uuid::generate().toString()},
                             {"sourceVersion", "1.0.0"}});
}

class SignedInAgents : public ::testing::Test {
protected:
    SignedInAgents() {
        std::filesystem::create_directories(home / "content");
        server.start();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const auto secretFile = home / "client-secret";
        std::ofstream(secretFile) << client.secret;
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        ::setenv("KESTRANE_ACCOUNT_BASE_URL", server.baseUrl().c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CLIENT_ID", client.id.c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CLIENT_SECRET_FILE", secretFile.c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_CA_FILE", certificates.caCertificate.c_str(), 1);
        ::setenv("KESTRANE_ACCOUNT_PIN", certificates.publicKeyPin.c_str(), 1);
        ::setenv("KESTRANE_CDS_HOST", server.baseUrl().c_str(), 1);
        ::setenv("KESTRANE_CDS_CA_FILE", certificates.caCertificate.c_str(), 1);
        ::setenv("KESTRANE_CDS_PIN", certificates.publicKeyPin.c_str(), 1);
    }
    ~SignedInAgents() override {
        for (const char* name : {"KESTRANE_ACCOUNT_BASE_URL", "KESTRANE_ACCOUNT_CLIENT_ID",
                                 "KESTRANE_ACCOUNT_CLIENT_SECRET_FILE", "KESTRANE_ACCOUNT_CA_FILE", "KESTRANE_ACCOUNT_PIN",
                                 "KESTRANE_CDS_CA_FILE"})
            ::unsetenv(name);
        server.stop();
    }

    std::string diagnostics() const { return readText(output) + readText(desktop.logFile()); }

    void start() {
        program = std::make_unique<testing::ChildProcess>(std::vector<std::string>{desktop.program().string()}, output);
        const auto addresses = desktoptest::printedBusAddresses(output);
        ASSERT_TRUE(addresses) << diagnostics();
        probe = std::make_unique<bustest::BusProbe>(*addresses);
        ASSERT_TRUE(testing::eventually([&] { return readText(output).find("Both agents joined") != std::string::npos; },
                                        180s))
            << diagnostics();
    }

    // The content agent's requests to the content service that carried `authorization`.
    std::size_t contentRequestsWith(const std::string& authorization) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.path.starts_with("/v2/solvane/content/") && request.header("authorization") == authorization)
                ++count;
        }
        return count;
    }
    // Asks the content agent for the collections until it has asked the service with `authorization`.
    bool contentAgentAsksWith(const std::string& authorization) {
        return testing::eventually([&] {
            const std::size_t before = contentRequestsWith(authorization);
            probe->send(agentCommand("GetAllResources"));
            return testing::eventually([&] { return contentRequestsWith(authorization) > before; }, 3s);
        }, 60s);
    }

    kittest::RealAgents agents;
    const std::filesystem::path home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const std::filesystem::path output = home / "desktop.log";
    tools::ServerCertificates certificates = tools::makeServerCertificates(home / "tls");
    tools::StandInContentService server{home / "content", certificates};
    tools::AccountClient client{tools::randomHex(18), tools::randomHex(12)};
    tools::StandInAccountService accounts{server, client, std::chrono::seconds(3600)};
    std::unique_ptr<testing::ChildProcess> program;
    std::unique_ptr<bustest::BusProbe> probe;
};

TEST_F(SignedInAgents, TheContentAgentAsksWithTheUsersTokenARefusedOneIsRenewedOnceAndALogoutTakesItAway) {
    start();
    const std::string code = accounts.issueCode("local-user", "local-user@localhost");
    EXPECT_EQ(desktop.run({"kestrane://login?login_token=" + code}, home / "link.log"), 0);
    ASSERT_TRUE(testing::eventually([&] { return !probe->received.responsesOfType("doLogin").empty(); }, 60s))
        << diagnostics();
    const auto login = probe->received.responsesOfType("doLogin").front().payload.at("object");
    ASSERT_EQ(login.at("loginSuccess"), true) << diagnostics();
    const std::string token = login.at("authorization");
    ASSERT_TRUE(contentAgentAsksWith(token)) << diagnostics();

    // The content service refuses the token once: the content agent reports it, the desktop renews once and
    // announces it, and the content agent asks for the renewed token and answers the refused request with it.
    const auto renewals = [&] {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == "/v1/oauth/token" ? 1 : 0;
        return count;
    };
    const std::size_t renewalsBefore = renewals();
    server.script("GET", "/v2/solvane/content/resources/", {401, R"({"description":"expired"})", "application/json", {}});
    const auto refused = agentCommand("GetAllResources");
    const std::string refusedId = refused.payload.at("id");
    probe->send(refused);
    std::string renewed;
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& answer : probe->received.responsesOfType("getAccessToken")) {
            if (answer.payload.at("object").value("refreshSuccess", false))
                renewed = answer.payload.at("object").at("authorization");
        }
        return !renewed.empty();
    }, 60s)) << diagnostics();
    EXPECT_NE(renewed, token);
    ASSERT_TRUE(testing::eventually([&] {
        return !probe->received
                    .matching([&](const bus::Message& message) {
                        return message.header.channel == bus::toNumber(bus::Channel::Responses) &&
                               message.payload.value("id", "") == refusedId;
                    })
                    .empty();
    }, 60s)) << diagnostics();
    EXPECT_GE(contentRequestsWith(renewed), 1U);
    ASSERT_TRUE(contentAgentAsksWith(renewed)) << diagnostics();
    EXPECT_EQ(renewals(), renewalsBefore + 1) << "one report, one renewal";

    probe->send(agentCommand("doLogout"));
    ASSERT_TRUE(testing::eventually([&] { return !probe->received.responsesOfType("doLogout").empty(); }, 30s));
    const std::size_t afterLogout = server.requests().size();
    // The agent answers, on Responses or Errors, without the token once it is gone.
    const auto query = agentCommand("GetAllResources");
    const std::string queryId = query.payload.at("id");
    probe->send(query);
    ASSERT_TRUE(testing::eventually([&] {
        return !probe->received
                    .matching([&](const bus::Message& message) {
                        return message.header.channel != bus::toNumber(bus::Channel::Commands) &&
                               message.payload.value("id", "") == queryId;
                    })
                    .empty();
    }, 30s)) << diagnostics();
    for (std::size_t index = afterLogout; index < server.requests().size(); ++index)
        EXPECT_NE(server.requests()[index].header("authorization"), renewed);

    probe.reset();
    EXPECT_EQ(program->stop(SIGTERM, 60s), 0) << diagnostics();
    EXPECT_EQ(diagnostics().find(renewed.substr(7)), std::string::npos) << "the token stays out of the logs";
}

}  // namespace
}  // namespace kestrane
