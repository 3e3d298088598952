// A page's message to the native side and its answer, client -> bridge -> app-message handler -> sendMessage
// -> client, beside a bare QWebSocketServer that echoes each text on the same kind of connection, in the
// same run: the same message, round trips taken in alternation, medians and their ratio.
#include "SampleMedian.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"
#include "kestrane/rendeval/Rendeval.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <stdexcept>

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 2000;
const QString kMessage = QStringLiteral(
    R"({"bridgeData":{"type":"AppMessage","data":{"type":"setHearMyself","object":{"enabled":true}}}})");

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bridge-benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// A client connected to the address, timing one round trip at a time.
class Client {
public:
    Client(const QUrl& address, const QString& origin) : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::connected, &loop_, &QEventLoop::quit);
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &loop_, &QEventLoop::quit);
        socket_.open(address);
        loop_.exec();
        if (socket_.state() != QAbstractSocket::ConnectedState)
            throw std::runtime_error("the benchmark's client could not connect");
    }
    double roundTrip() {
        const auto start = Clock::now();
        socket_.sendTextMessage(kMessage);
        loop_.exec();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    QEventLoop loop_;
    QWebSocket socket_;
};

void BM_BridgeRoundTripBesideBareEcho(benchmark::State& state) {
    application();
    spdlog::set_level(spdlog::level::info);
    rendeval::Rendeval bridge(0, {});
    bridge.setAppMessageHandler([&bridge](const nlohmann::json& bridgeData) {
        bridge.sendMessage(rendeval::MessageKind::AppMessage, bridgeData.at("data"));
    });
    bridge.start();

    QWebSocketServer bare(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    bare.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&bare, &QWebSocketServer::newConnection, [&bare] {
        while (QWebSocket* socket = bare.nextPendingConnection()) {
            socket->setParent(&bare);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString& text) {
                socket->sendTextMessage(text);
                socket->flush();
            });
        }
    });

    const QString origin =
        QString::fromUtf8(rendeval::kFrontendOrigin.data(), static_cast<qsizetype>(rendeval::kFrontendOrigin.size()));
    Client toBridge(bridge.address(), origin);
    Client toEcho(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bare.serverPort())), origin);
    std::vector<double> bridgeSeconds;
    std::vector<double> bareSeconds;
    for (auto _ : state) {
        for (int index = 0; index < kRoundTrips; ++index) {
            bridgeSeconds.push_back(toBridge.roundTrip());
            bareSeconds.push_back(toEcho.roundTrip());
        }
        state.SetIterationTime(benchmarks::median(bridgeSeconds));
    }
    benchmarks::reportAgainstPeer(state, "bridge", bridgeSeconds, "bare_echo", bareSeconds);
}
BENCHMARK(BM_BridgeRoundTripBesideBareEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace
}  // namespace kestrane
