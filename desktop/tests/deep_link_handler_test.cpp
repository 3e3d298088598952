#include "kestrane/desktop/SingleInstance.hpp"

#include "kestrane/testing/ScratchFolder.hpp"

#include <QCoreApplication>
#include <QLocalSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace kestrane {
namespace deep_link_handler_test {

class DeepLinks : public ::testing::Test {
protected:
    void SetUp() override {
        connect();
    }
    void connect() {
        QObject::connect(&handler, &DeepLinkHandler::deepLinkOpened,
                         [this](const QUrl& url) { received.push_back(url.toString().toStdString()); });
    }
    std::unique_ptr<QLocalSocket> open() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(QString::fromStdString(deepLinkSocketPath(folder.path()).string()));
        EXPECT_TRUE(socket->waitForConnected(30000));
        return socket;
    }
    void write(QLocalSocket& socket, const std::string& piece) {
        socket.write(piece.data(), static_cast<qint64>(piece.size()));
        socket.waitForBytesWritten(30000);
        QCoreApplication::processEvents();  // the server reads this piece by itself
    }
    // Runs the event loop until `done` holds (30 s bounds a failure only).
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    int argc = 1;
    char name[16] = "deep-link-test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    ScratchFolder folder;
    DeepLinkHandler handler{folder.path()};
    std::vector<std::string> received;
};

TEST_F(DeepLinks, ALinkInSeveralPiecesArrivesOnceAndWhole) {
    auto socket = open();
    for (const char* piece : {"kestrane://login", "?login_tok", "en=abc"})
        write(*socket, piece);
    socket->disconnectFromServer();
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, std::vector<std::string>{"kestrane://login?login_token=abc"});
}

TEST_F(DeepLinks, TwoSendersInterleavedEachDeliverTheirOwn) {
    auto first = open();
    auto second = open();
    write(*first, "kestrane://one");
    write(*second, "kestrane://two");
    write(*first, "/more");
    second->disconnectFromServer();
    first->disconnectFromServer();
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_THAT(received, ::testing::UnorderedElementsAre("kestrane://two", "kestrane://one/more"));
}

TEST_F(DeepLinks, TheSecondInstancesSideDeliversTheSchemeNameAlone) {
    bool sent = false;
    // The sender blocks until written, so the handler's loop runs beside it.
    std::thread sender([&] { sent = sendDeepLinkToFirstInstance(folder.path(), "kestrane"); });
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, std::vector<std::string>{"kestrane"});
}

TEST_F(DeepLinks, ALaterStartWithoutALinkAsksForTheWindowsAndOpensNoLink) {
    int restores = 0;
    QObject::connect(&handler, &DeepLinkHandler::restoreWindowsRequested, [&] { ++restores; });
    bool sent = false;
    std::thread sender([&] { sent = Utils::restoreInstanceWindows(folder.path()); });
    ASSERT_TRUE(runUntil([&] { return restores == 1; }));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received.empty());
}

TEST_F(DeepLinks, ALinkOverTheLimitIsDropped) {
    auto socket = open();
    write(*socket, "kestrane://" + std::string(DeepLinkHandler::kMaxLinkBytes, 'a'));
    ASSERT_TRUE(runUntil([&] { return socket->state() == QLocalSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

}  // namespace deep_link_handler_test
}  // namespace kestrane
