// kestrane-broker: the bus broker as a program of its own, for tests and tools that need a bus without the
// desktop program (which runs the same broker on a thread of its own).
//   kestrane-broker [--pub ADDRESS] [--sub ADDRESS]
// Serves until a Shutdown command on the bus, Ctrl-C or SIGTERM.
#include "kestrane/broker/PublicBroker.hpp"

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const auto defaults = kestrane::broker::PublicBroker::defaultConfig();
    std::string publishAddress = defaults.at("brokerPubAddress").get<std::string>();
    std::string subscribeAddress = defaults.at("brokerSubAddress").get<std::string>();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pub") {
            publishAddress = argv[i + 1];
        } else if (option == "--sub") {
            subscribeAddress = argv[i + 1];
        } else {
            spdlog::error("Unknown option {}; usage: kestrane-broker [--pub ADDRESS] [--sub ADDRESS]", option);
            return EXIT_FAILURE;
        }
    }
    if (argc % 2 == 0) {
        spdlog::error("usage: kestrane-broker [--pub ADDRESS] [--sub ADDRESS]");
        return EXIT_FAILURE;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        kestrane::broker::PublicBroker broker(publishAddress, subscribeAddress);
        std::thread signalWatcher([&broker, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            broker.stop();
        });
        signalWatcher.detach();
        spdlog::info("Bus broker serving: subscribers connect to {}, publishers to {}", publishAddress,
                     subscribeAddress);
        broker.run();
    } catch (const std::exception& error) {
        spdlog::critical("The bus broker could not run: {}", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
