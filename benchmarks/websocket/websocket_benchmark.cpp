/*
 * Compares the control API's WebSocket server with a bare echo server by timing the same small
 * query on both. The two servers run on this process's event loop, while the controllers run in a
 * separate client program that prints its percentiles and request rate. Each run starts that
 * program, serves it until it exits and reads its one line of output. The bus behind the control
 * API does nothing, so the difference between the servers is the work of the WebSocket service
 * itself. Medians over several rounds become the reported counters.
 */
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/websocket/WebSocketServer.hpp"
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "SampleMedian.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* kKey = "bench-key";
constexpr const char* kStatusQuery = R"({"id":"q","action":"getMuteMicStatus","payload":{}})";
// Enough round trips for a steady median from one controller too.
constexpr int kRoundTripsPerRun = 20000;
// Three of the five rounds start with the control API and two with the echo server.
constexpr int kMeasuredRounds = 5;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "websocket-benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Accepts each message and drops it, so no bus traffic or agent enters the measured time.
class SilentBus final : public kestrane::IBusService {
public:
    bool isKeyBindsEnabled() const override { return false; }
    bool sendMessage(json, std::uint32_t) override { return true; }
    void onSendToRendeval(kestrane::rendeval::Message) override {}
};

// Lists exactly the key that the client program is given, so its registrations match an entry.
class OneKey final : public kestrane::ws::control_api::IAllowedClientList {
public:
    kestrane::ws::control_api::AllowedClientsReply fetchAllowedClients() override {
        return {true, json::array({{{"clientKey", kKey}, {"clientName", "bench"}}})};
    }
};

// The peer: a WebSocket server that sends every text straight back.
class EchoServer {
public:
    EchoServer() : server_("echo", QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            // Takes every connection that is waiting, since several may have come in by the time
            // the handler runs.
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                // Passing the socket as the context object ties the handler to the socket's
                // lifetime.
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [socket](const QString& text) { socket->sendTextMessage(text); });
                // Stands in for a greeting. The client sends nothing until it has received its
                // setup message, so without this it would wait until its own timeout.
                socket->sendTextMessage("{}");
            }
        });
    }
    std::uint16_t port() const { return server_.serverPort(); }

private:
    QWebSocketServer server_;
};

struct RoundTrips {
    double p50us = 0;
    double p99us = 0;
    double perSecond = 0;
};

// Runs the controllers' process against the port while this process's event loop serves it.
RoundTrips runClient(std::uint16_t port, const std::string& path, int controllers, const char* key) {
    QProcess client;
    // The total is split among the controllers, so runs stay comparable: one controller makes
    // 20000 round trips, 50 make 400 each.
    client.start(KESTRANE_WS_BENCH_CLIENT, {QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path.c_str()),
                                            QString::number(controllers), QString::number(kRoundTripsPerRun / controllers),
                                            key, kStatusQuery});
    client.waitForStarted();
    // The event loop has to keep turning here because both servers answer on this thread. Blocking
    // until the process finished would leave the client without answers.
    while (client.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    RoundTrips result;
    // A client that ended without printing leaves all three figures at 0.
    std::istringstream(client.readAllStandardOutput().toStdString()) >> result.p50us >> result.p99us >> result.perSecond;
    return result;
}

void BM_StatusQueryRoundTrip(benchmark::State& state) {
    application();
    spdlog::set_level(spdlog::level::warn);
    const int controllers = static_cast<int>(state.range(0));
    SilentBus bus;
    OneKey allowed;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const auto port = probe.serverPort();
    // The probe has to let go of the port before the server can listen on it.
    probe.close();
    kestrane::ws::WebSocketServer server(&bus, nullptr, {{port}, {}});
    server.listen();
    server.registerControlApiService(&bus, allowed);
    EchoServer echo;
    // Both servers answer the same client program from the same process. Each gets one warm-up run (its
    // connections, the allocator, the caches), then the rounds alternate which one goes first, and the
    // medians of the rounds are compared.
    runClient(server.port(), "/v1", controllers, kKey);
    // The key "-" tells the client to skip the registration, which the echo server would only send
    // back.
    runClient(echo.port(), "/", controllers, "-");
    std::vector<double> oursP50, oursP99, oursRate, peerP50, peerP99, peerRate;
    const auto keep = [](const RoundTrips& run, std::vector<double>& p50, std::vector<double>& p99,
                         std::vector<double>& rate) {
        p50.push_back(run.p50us);
        p99.push_back(run.p99us);
        rate.push_back(run.perSecond);
    };
    for (auto _ : state) {
        for (int round = 0; round < kMeasuredRounds; ++round) {
            // Odd rounds run the echo server first and even rounds run it second, so a slow drift
            // of the machine does not always fall on the same side.
            if (round % 2 == 1)
                keep(runClient(echo.port(), "/", controllers, "-"), peerP50, peerP99, peerRate);
            keep(runClient(server.port(), "/v1", controllers, kKey), oursP50, oursP99, oursRate);
            if (round % 2 == 0)
                keep(runClient(echo.port(), "/", controllers, "-"), peerP50, peerP99, peerRate);
        }
    }
    using kestrane::benchmarks::median;
    state.counters["controlapi_p50_us"] = median(oursP50);
    state.counters["controlapi_p99_us"] = median(oursP99);
    state.counters["controlapi_requests_per_s"] = median(oursRate);
    state.counters["echo_p50_us"] = median(peerP50);
    state.counters["echo_p99_us"] = median(peerP99);
    state.counters["echo_requests_per_s"] = median(peerRate);
    // The check avoids dividing by zero when the echo runs gave no figures. Medians of 60 and 40
    // us give 1.5, meaning the control API takes half as long again.
    state.counters["controlapi_over_echo_p50"] = median(peerP50) > 0 ? median(oursP50) / median(peerP50) : 0;
}
// Runs once with one controller and once with 50. A single iteration suffices because the rounds
// are repeated inside it.
BENCHMARK(BM_StatusQueryRoundTrip)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
