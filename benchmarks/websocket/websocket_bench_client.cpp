// Controllers in a process of their own: each opens a connection, reads the greeting, registers when given a
// key, then sends one request at a time and times each round trip. Prints "<p50 us> <p99 us> <requests/s>".
// Arguments: url, controllers, requests per controller, key ("-" for none), request text.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The socket is held by pointer because a QWebSocket can be neither copied nor moved, while the
// vector's element type has to be movable.
struct Controller {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    int sent = 0;
    int expectedSetupMessages = 0;
    QElapsedTimer sentAt;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: url controllers requests key request\n");
        return 2;
    }
    const QUrl url(QString::fromUtf8(argv[1]));
    const int controllers = std::atoi(argv[2]);
    const int requests = std::atoi(argv[3]);
    const QString key = QString::fromUtf8(argv[4]);
    const QString request = QString::fromUtf8(argv[5]);

    // Sized once and never grown: the signal handlers below keep references to its elements, which
    // a reallocation would leave dangling.
    std::vector<Controller> all(static_cast<std::size_t>(controllers));
    std::vector<double> roundTrips;
    roundTrips.reserve(static_cast<std::size_t>(controllers * requests));
    int ready = 0;
    int finished = 0;
    QElapsedTimer total;

    const auto sendNext = [&](Controller& controller) {
        controller.sentAt.start();
        ++controller.sent;
        controller.socket->sendTextMessage(request);
    };
    for (auto& controller : all) {
        // With a key, the greeting and the answer to the registration must both arrive before
        // requests start; without one, the greeting alone.
        controller.expectedSetupMessages = key == "-" ? 1 : 2;
        QObject::connect(controller.socket.get(), &QWebSocket::connected, [&controller, &key] {
            if (key != "-")
                controller.socket->sendTextMessage(
                    QStringLiteral(R"({"id":"r","action":"registerClient","payload":{"clientKey":"%1"}})").arg(key));
        });
        QObject::connect(controller.socket.get(), &QWebSocket::textMessageReceived, [&](const QString&) {
            if (controller.expectedSetupMessages > 0) {
                // Holds everyone back until the last controller is set up, so connecting is not
                // timed and all load starts together. With 50 controllers, the 50th to finish
                // starts the clock and sends the first request for each. `ready` rises only on a
                // controller's last setup message, because && skips it before that.
                if (--controller.expectedSetupMessages == 0 && ++ready == controllers) {
                    total.start();
                    for (auto& each : all)
                        sendNext(each);
                }
                return;
            }
            roundTrips.push_back(static_cast<double>(controller.sentAt.nsecsElapsed()) / 1000.0);
            // The next request leaves only after the previous answer, so one timer per controller
            // is enough.
            if (controller.sent < requests)
                sendNext(controller);
            else if (++finished == controllers)
                application.quit();
        });
        controller.socket->open(url);
    }
    // A timeout ends the event loop with 1, and the program then exits without printing figures.
    QTimer::singleShot(120000, &application, [&] { application.exit(1); });  // bounds a failing run only
    if (application.exec() != 0)
        return 1;
    const double seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    std::sort(roundTrips.begin(), roundTrips.end());
    // Picks a measured value by rank, without interpolation: for 20000 round trips, 0.99 * 19999
    // is cut to index 19799. At least one round trip is needed.
    const auto at = [&](double share) { return roundTrips[static_cast<std::size_t>(share * (roundTrips.size() - 1))]; };
    std::printf("%.1f %.1f %.1f\n", at(0.5), at(0.99), static_cast<double>(roundTrips.size()) / seconds);
    return 0;
}
