#pragma once

#include "QtTestLoop.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/websocket/WebSocketServer.hpp"
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::wstest {

using nlohmann::json;
using kittest::processEventsUntil;
using kittest::qtApplication;

// A bus service that keeps what the services send to the agents and the front end.
class RecordingBus final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return false; }
    bool sendMessage(json payload, std::uint32_t channel) override {
        sent.push_back(payload);
        channels.push_back(channel);
        return true;
    }
    void onSendToRendeval(rendeval::Message msg) override { frontEnd.push_back(msg.payload); }

    std::vector<json> sent;
    std::vector<std::uint32_t> channels;
    std::vector<json> frontEnd;
};

// The allowed-client list as the account service would answer it.
class StandInAllowedClients final : public ws::control_api::IAllowedClientList {
public:
    explicit StandInAllowedClients(ws::control_api::AllowedClientsReply reply) : reply_(std::move(reply)) {}
    ws::control_api::AllowedClientsReply fetchAllowedClients() override { return reply_; }

private:
    ws::control_api::AllowedClientsReply reply_;
};

inline constexpr const char* kControllerKey = "deck-key-7f3a";

inline StandInAllowedClients oneAllowedController() {
    return StandInAllowedClients({true, json::array({{{"clientKey", kControllerKey}, {"clientName", "Deck"}}})});
}

// A port nobody listens on now.
inline std::uint16_t freePort() {
    qtApplication();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline json registration(const std::string& id = "1", const std::string& key = kControllerKey) {
    return {{"id", id}, {"action", "registerClient"}, {"payload", {{"clientKey", key}}}};
}

inline json request(const std::string& id, const std::string& action, json payload = json::object()) {
    return {{"id", id}, {"action", action}, {"payload", std::move(payload)}};
}

// Runs the Python client on the script against `port` while the event loop serves it; the marks' actions run
// when the client reaches them. Returns every line the client printed, marks included.
inline std::vector<json> drive(std::uint16_t port, const json& script,
                               const std::map<std::string, std::function<void()>>& marks = {}) {
    qtApplication();
    QProcess client;
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.start("/usr/bin/python3", {KESTRANE_WS_DRIVER, QString::number(port)});
    EXPECT_TRUE(client.waitForStarted(30000));
    client.write((script.dump() + "\n").c_str());
    std::vector<json> lines;
    const bool finished = processEventsUntil([&] {
        while (client.canReadLine()) {
            const auto line = json::parse(client.readLine().toStdString());
            lines.push_back(line);
            if (line.contains("mark")) {
                if (const auto action = marks.find(line["mark"].get<std::string>()); action != marks.end())
                    action->second();
                client.write("\n");
            }
        }
        return client.state() == QProcess::NotRunning && !client.canReadLine();
    }, std::chrono::seconds(120));
    EXPECT_TRUE(finished) << "the client did not finish";
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    return lines;
}

// The messages one client received, in order (closings shown as {"closed": code}).
inline std::vector<json> receivedBy(const std::vector<json>& lines, const std::string& name) {
    std::vector<json> received;
    for (const auto& line : lines) {
        // A send that meets a closed connection is told by the closing that follows it.
        if (line.value("client", "") != name || line.contains("sendFailed"))
            continue;
        if (line.contains("message"))
            received.push_back(json::parse(line["message"].get<std::string>(), nullptr, false));
        else
            received.push_back(line);
    }
    return received;
}

// A listening server with the control API registered and enabled.
struct ServerRig {
    explicit ServerRig(StandInAllowedClients allowed = oneAllowedController(),
                       ws::control_api::RequesterEnvironment environment = {})
        : allowedClients(std::move(allowed)) {
        qtApplication();
        ws::WebSocketServerOptions options;
        options.ports = {freePort()};
        options.accountPageOrigins = {"https://account.example"};
        server = std::make_unique<ws::WebSocketServer>(&bus, nullptr, options);
        server->listen();
        server->registerControlApiService(&bus, allowedClients, std::move(environment));
        // The engine's states, asked for as the control API starts: what the tests look at comes after.
        startQueries = std::exchange(bus.sent, {});
        bus.channels.clear();
    }

    std::vector<json> run(const json& script, const std::map<std::string, std::function<void()>>& marks = {}) {
        return drive(server->port(), script, marks);
    }

    ws::control_api::ControlApiService& controlApi() { return *server->getControlApiService(); }

    RecordingBus bus;
    std::vector<json> startQueries;
    StandInAllowedClients allowedClients;
    std::unique_ptr<ws::WebSocketServer> server;
};

}  // namespace kestrane::wstest
