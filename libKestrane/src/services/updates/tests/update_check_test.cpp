/*
 * Checks the version comparison on its own, then the whole update check on top of it with a
 * scripted web reply. The second test records every signal as a text in one list, so a missing,
 * doubled or wrong signal fails the same comparison. No network is used: the scripted client
 * returns the prepared reply at once and keeps the address it was asked for.
 */
#include "kestrane/services/updates/Updater.hpp"
#include "kestrane/services/updates/VersionOrder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace kestrane {
namespace update_check_test {

using nlohmann::json;

TEST(VersionOrder, NumbersAreComparedPartByPartWithMissingPartsAsZero) {
    struct Case {
        const char* current;
        const char* candidate;
        // Nothing stands for a text that cannot be compared, which differs from false.
        std::optional<bool> newer;
    };
    const std::vector<Case> cases{
        {"0.4.96", "0.4.97", true},    {"0.4.96", "0.5.0", true},       {"0.4.96", "0.4.100", true},
        {"0.4.96", "0.4.96", false},   {"0.4.96", "0.4.95", false},     {"0.4.96", "1.0", true},
        {"0.4.96", "0.4.96.1", true},  {"0.4.96.1", "0.4.96", false},   {"0.4.96", "0.4.96.0", false},
        {"1.0", "0.4.96.1", false},    {"0.4.96", "0..4.97", true},     {"0.4.96", "0.4.96-beta", false},
        {"0.4.96", "", std::nullopt},  {"0.4.96", "...", std::nullopt}, {"0.4.96", "0.x.1", std::nullopt},
        {"0.4.96", "0.4.99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVersionNewer(c.current, c.candidate), c.newer) << c.current << " vs " << c.candidate;
    }
}

// Answers each get with the same prepared reply and notes the requested address.
struct ScriptedReply : IWebRequests {
    WebReply get(const WebRequest& request) override {
        urls.push_back(request.url);
        return reply;
    }
    WebReply post(const WebRequest&) override { return {}; }
    WebReply reply;
    std::vector<std::string> urls;
};

// The application object is built on the first call and lasts until the process ends.
// QCoreApplication holds on to argc and argv, so these are static as well and are declared before
// it.
QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "update-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

TEST(UpdateCheck, EveryReplyEndsInExactlyOneSignal) {
    qtApplication();
    const std::string cant = Updater::kCantCheckMessage;
    struct Case {
        const char* name;
        WebReply reply;
        std::string signal;
    };
    const json page = "https://example.test/download";
    // Each reply lists the success flag, the status code and the body. The "older" row has no
    // address and still expects "none", because an address matters only for a newer version;
    // "newer without an address" is the counterpart that must fail. "empty body" shows that a
    // successful status alone is not enough.
    const std::vector<Case> cases{
        {"newer", {true, 200, {{"appVersion", "0.4.97"}, {"Linux", page}}}, "available https://example.test/download"},
        {"equal", {true, 200, {{"appVersion", "0.4.96"}, {"Linux", page}}}, "none"},
        {"older", {true, 200, {{"appVersion", "0.4.95"}}}, "none"},
        {"newer without an address", {true, 200, {{"appVersion", "0.5"}}}, "cant " + cant},
        {"version not a text", {true, 200, {{"appVersion", 5}, {"Linux", page}}}, "cant " + cant},
        {"malformed version", {true, 200, {{"appVersion", "latest"}, {"Linux", page}}}, "cant " + cant},
        {"empty body", {true, 204, json::object()}, "cant " + cant},
        {"404", {false, 404, {{"description", "not found"}}}, "cant " + cant},
        {"500", {false, 500, {{"description", "oops"}}}, "cant " + cant},
        {"no server", {false, 0, {{"error", "Couldn't connect to server"}}}, "cant " + cant},
    };
    for (const auto& c : cases) {
        ScriptedReply requests;
        requests.reply = c.reply;
        Updater updater(requests, "https://accounts.test");
        std::vector<std::string> emitted;
        // The lambdas run directly inside emit, so the list is complete when checkUpdate returns
        // and no event loop has to turn.
        QObject::connect(&updater, &IUpdater::updateAvailable,
                         [&](const QString& url) { emitted.push_back("available " + url.toStdString()); });
        QObject::connect(&updater, &IUpdater::updateNotAvailable, [&] { emitted.push_back("none"); });
        QObject::connect(&updater, &IUpdater::updateCantBeChecked,
                         [&](const QString& message) { emitted.push_back("cant " + message.toStdString()); });
        updater.checkUpdate("0.4.96");
        // ElementsAre with one value demands exactly one entry, so silence and a second signal
        // both fail.
        EXPECT_THAT(emitted, ::testing::ElementsAre(c.signal)) << c.name;
        // Also shows that the running version ends the path and that one check sends one request.
        EXPECT_THAT(requests.urls, ::testing::ElementsAre("https://accounts.test/v1/solvane/update/0.4.96")) << c.name;
    }
}

}  // namespace update_check_test
}  // namespace kestrane
