/*
 * Runs the settings service against a scripted REST server and checks both sides: the requests
 * that arrive there, and the replies and signals that come out. SettingsRig joins server, tokens
 * and service and records what the service emits. A test hands a message to processMessage, runs
 * the Qt event loop until an answer is recorded and then compares. Records must be cleared between
 * cases that share a rig, since waitForAnswer looks only at whether an answer is there.
 */
#include "FixedTokens.hpp"
#include "QtTestLoop.hpp"
#include "RestRig.hpp"
#include "kestrane/services/usersettings/SettingsService.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace user_settings_test {

using nlohmann::json;

// The service is built from the server and the tokens, so they are declared before it and
// destroyed after it.
struct SettingsRig {
    resttest::ServiceRig server;
    resttest::FixedTokens tokens;
    // "device-7" must come back in the query of the settings load and in the body of the settings
    // save.
    SettingsService service{tokens, server.client, server.service.baseUrl(), "device-7"};
    std::vector<json> replies;
    // Signals in the order they were emitted, each under a short name with its argument as JSON.
    // The tests compare the order too.
    std::vector<std::pair<std::string, json>> emitted;

    // Connects before a message is processed, because a settings save emits signals within the
    // processMessage call itself and they would be lost otherwise.
    SettingsRig() {
        QObject::connect(&service, &IBusClient::notifyFrontEnd, [this](rendeval::Message message) {
            // Checked here, so it holds for each reply in the tests that use the rig.
            EXPECT_EQ(message.kind, rendeval::MessageKind::AppMessage);
            replies.push_back(message.payload);
        });
        QObject::connect(&service, &SettingsService::startOnLoginChanged,
                         [this](bool enabled) { emitted.emplace_back("startOnLogin", enabled); });
        QObject::connect(&service, &SettingsService::startInSystrayChanged,
                         [this](bool enabled) { emitted.emplace_back("startInSystray", enabled); });
        QObject::connect(&service, &SettingsService::userSettingsUpdated,
                         [this](json settings) { emitted.emplace_back("settings", std::move(settings)); });
        QObject::connect(&service, &SettingsService::getUserPersistedKeyBinds,
                         [this](json keyBinds) { emitted.emplace_back("keyBinds", std::move(keyBinds)); });
        QObject::connect(&service, &SettingsService::saveUserKeyBindConfirmation,
                         [this](json status) { emitted.emplace_back("saved", std::move(status)); });
        QObject::connect(&service, &SettingsService::removeUserKeyBindConfirmation,
                         [this](json status) { emitted.emplace_back("removed", std::move(status)); });
    }
    // Sets one answer for a method and path; a test calls it again when the request may be
    // repeated.
    void script(const std::string& method, const std::string& path, int status, const std::string& body) {
        tools::ScriptedResponse response;
        response.status = status;
        response.body = body;
        server.service.script(method, path, response);
    }
    // Runs the event loop until a front-end reply or a key-bind signal is recorded; callers assert
    // the result, so a wait that runs out fails the test.
    bool waitForAnswer() {
        return kittest::processEventsUntil([this] {
            return !replies.empty() ||
                   std::any_of(emitted.begin(), emitted.end(), [](const auto& entry) {
                       // The start-up and settings signals are left out on purpose: a save emits
                       // them before its request is sent, so counting them would end the wait
                       // before the server has answered.
                       return entry.first == "keyBinds" || entry.first == "saved" || entry.first == "removed";
                   });
        });
    }
};

// Holds a nested object, a null and an array, so that comparing it shows the service passes a key
// bind on unchanged.
const json kKeyBind{{"action", {{"interaction", "press"}, {"command", 3}, {"data", nullptr}}}, {"keys", {17, 65}}};

// No answer is scripted, because this test needs only that some answer comes; it compares the
// request that led to it.
TEST(SettingsService, SendsEachOperationToItsPathWithTheUsersAuthorization) {
    SettingsRig rig;
    struct Case {
        std::string type;
        json object;
        std::string method;
        std::string path;
        std::string query;
        json body;  // null: none
    };
    // Some values are chosen to prove a rule: "stream ing" must arrive as stream%20ing, and
    // "someone-else" must not appear in the path, which takes user-1 from the tokens. Both
    // spellings of the key-bind load must give the same request.
    const std::vector<Case> cases{
        {"SaveUserUseCase", {{"useCase", "stream ing"}}, "PUT", "/v1/solvane/settings/users/user-1/profiles/stream%20ing/",
         "", nullptr},
        {"getUserSettings", {{"userId", "someone-else"}}, "GET", "/v1/solvane/settings/user-1/", "deviceId=device-7",
         nullptr},
        {"saveUserSettings", {{"settings", {{"theme", "dark"}}}}, "PUT", "/v1/solvane/settings/user-1/", "",
         {{"deviceId", "device-7"}, {"deviceSettings", {{"theme", "dark"}}}}},
        {"GetUserKeyBinds", json::object(), "GET", "/v1/solvane/settings/users/user-1/key-binds/", "platform=mac",
         nullptr},
        {"GetUserKeybinds", json::object(), "GET", "/v1/solvane/settings/users/user-1/key-binds/", "platform=mac",
         nullptr},
        {"SaveUserKeyBind", kKeyBind, "PUT", "/v1/solvane/settings/users/user-1/key-binds/", "",
         {{"keyBind", kKeyBind}, {"platform", "mac"}}},
        {"RemoveUserKeyBind", {{"action", kKeyBind["action"]}}, "DELETE", "/v1/solvane/settings/users/user-1/key-binds/",
         "", {{"action", kKeyBind["action"]}, {"platform", "mac"}}},
    };
    for (const Case& item : cases) {
        // Without clearing, waitForAnswer would return at once on the previous case's answer, and
        // the count of one request below would not hold.
        rig.server.service.clearRequests();
        rig.replies.clear();
        rig.emitted.clear();
        rig.service.processMessage(item.type, {{"type", item.type}, {"object", item.object}});
        ASSERT_TRUE(rig.waitForAnswer()) << item.type;
        const auto requests = rig.server.service.requests();
        ASSERT_EQ(requests.size(), 1U) << item.type;
        EXPECT_EQ(requests[0].method, item.method) << item.type;
        EXPECT_EQ(requests[0].path, item.path) << item.type;
        EXPECT_EQ(requests[0].query, item.query) << item.type;
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer per-test-token");
        // An absent body is checked as empty text, since json::parse would throw on it.
        if (item.body.is_null()) {
            EXPECT_EQ(requests[0].body, "") << item.type;
        } else {
            // Compared as parsed JSON, so that key order and spacing do not matter.
            EXPECT_EQ(json::parse(requests[0].body), item.body) << item.type;
            EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
        }
    }
}

// Compares the complete replies and signals of each case, so an empty list is a claim as well: the
// key-bind cases must send no front-end reply.
TEST(SettingsService, RepliesAndSignalsFollowTheAnswers) {
    SettingsRig rig;
    struct Case {
        std::string name;
        std::string type;
        json object;
        std::string method;
        std::string path;
        int status;
        std::string body;
        std::vector<json> replies;
        std::vector<std::pair<std::string, json>> emitted;
    };
    // Each case has a user of its own, so that its answers are scripted on paths of its own.
    const std::string settingsPath = "/v1/solvane/settings/{user}/";
    const std::string keyBindsPath = "/v1/solvane/settings/users/{user}/key-binds/";
    // The text of a failed answer ends up in "description": "down" with a 500 gives this object,
    // and "{}" with a 401 gives the description "{}" in the last case.
    const json status500{{"body", {{"description", "down"}, {"error", "No error"}}}, {"isSuccess", false}, {"statusCode", 500}};
    // The server sends only startupToggleState false here; startInSystrayState is filled in by the
    // service. An empty answer gives defaults instead, where startupToggleState is true.
    const json loaded{{"settings", {{"startInSystrayState", false}, {"startupToggleState", false}}}};
    const json defaults{{"settings", {{"startInSystrayState", false}, {"startupToggleState", true}}}};
    // A load signals both flags, a save only those it carries. The failing save still expects its
    // "settings" signal, because that goes out before the request.
    const std::vector<Case> cases{
        {"load", "getUserSettings", {}, "GET", settingsPath, 200, R"({"settings":{"startupToggleState":false}})",
         {{{"type", "getUserSettings"}, {"object", loaded}}},
         {{"startOnLogin", false}, {"startInSystray", false}, {"settings", loaded["settings"]}}},
        {"load empty", "getUserSettings", {}, "GET", settingsPath, 204, "", {{{"type", "getUserSettings"}, {"object", defaults}}},
         {{"startOnLogin", true}, {"startInSystray", false}, {"settings", defaults["settings"]}}},
        {"save", "saveUserSettings", {{"settings", {{"startInSystrayState", true}}}}, "PUT", settingsPath, 204, "",
         {{{"type", "saveUserSettings"}}},
         {{"startInSystray", true}, {"settings", {{"startInSystrayState", true}}}}},
        {"save failing twice", "saveUserSettings", {{"settings", json::object()}}, "PUT", settingsPath, 500, "down",
         {{{"type", "saveUserSettings"}, {"object", status500}}}, {{"settings", json::object()}}},
        {"key binds missing", "GetUserKeyBinds", {}, "GET", keyBindsPath, 404, "", {}, {{"keyBinds", json::object()}}},
        {"key binds", "GetUserKeyBinds", {}, "GET", keyBindsPath, 200, R"({"keyBinds":[]})", {},
         {{"keyBinds", {{"keyBinds", json::array()}}}}},
        {"key bind saved", "SaveUserKeyBind", kKeyBind, "PUT", keyBindsPath, 201, "{}", {},
         {{"saved", {{"body", json::object()}, {"isSuccess", true}, {"statusCode", 201}}}}},
        {"key bind save refused", "SaveUserKeyBind", kKeyBind, "PUT", keyBindsPath, 401, "{}", {},
         {{"saved", {{"body", {{"description", "{}"}, {"error", "No error"}}}, {"isSuccess", false}, {"statusCode", 401}}}}},
    };
    for (const Case& item : cases) {
        rig.replies.clear();
        rig.emitted.clear();
        // The address difference gives the index, so the third case, "save", runs as user-2. This
        // needs item to be a reference into cases; a copy would have an unrelated address.
        rig.tokens.user = "user-" + std::to_string(&item - cases.data());
        std::string path = item.path;
        // Replaces the six characters of {user}, so user-2 gets /v1/solvane/settings/user-2/. It
        // must happen before the answers are scripted on that path.
        path.replace(path.find("{user}"), 6, rig.tokens.user);
        // A 500 is asked twice by the REST client.
        rig.script(item.method, path, item.status, item.body);
        // A case that asks only once leaves this second answer over, and its own path keeps it
        // away from later cases.
        rig.script(item.method, path, item.status, item.body);
        rig.service.processMessage(item.type, {{"type", item.type}, {"object", item.object}});
        ASSERT_TRUE(rig.waitForAnswer()) << item.name;
        EXPECT_EQ(rig.replies, item.replies) << item.name;
        EXPECT_EQ(rig.emitted, item.emitted) << item.name;
    }
}

TEST(SettingsService, ARefusedTokenIsReportedAndASaveIsAnsweredAsFailed) {
    SettingsRig rig;
    rig.script("GET", "/v1/solvane/settings/user-1/", 401, "{}");
    rig.service.processMessage("getUserSettings", {{"type", "getUserSettings"}, {"object", json::object()}});
    // A refused load gives no reply, so waitForAnswer would run out; the count of refusals is the
    // sign that the answer has arrived.
    ASSERT_TRUE(kittest::processEventsUntil([&] { return rig.tokens.refusals == 1; }));
    EXPECT_TRUE(rig.replies.empty()) << "a refused load is renewed, not answered";

    rig.script("PUT", "/v1/solvane/settings/user-1/", 401, "{}");
    rig.service.processMessage("saveUserSettings", {{"type", "saveUserSettings"}, {"object", {{"settings", json::object()}}}});
    // The load left replies empty, so this wait can end only on the answer to the save.
    ASSERT_TRUE(rig.waitForAnswer());
    // The save does both: it reports the 401 to the tokens and answers the front end.
    EXPECT_EQ(rig.tokens.refusals, 2);
    EXPECT_EQ(rig.replies[0].at("object").at("statusCode"), 401);
    EXPECT_EQ(rig.replies[0].at("object").at("isSuccess"), false);
}

TEST(SettingsService, NothingIsSentWithoutASignedInUserOrWithBadInput) {
    SettingsRig rig;
    // The messages up to the change of user are bad in different ways: a number as use case, the
    // path "../x", settings that are no object, a flag that is no boolean, a removal that is no
    // object, and a type that differs from saveUserSettings in its first letter. None may lead to
    // a request or a reply. The calls stand bare, so an exception leaving processMessage would
    // fail the test.
    rig.service.processMessage("SaveUserUseCase", {{"type", "SaveUserUseCase"}, {"object", {{"useCase", 3}}}});
    rig.service.processMessage("SaveUserUseCase", {{"type", "SaveUserUseCase"}, {"object", {{"useCase", "../x"}}}});
    rig.service.processMessage("saveUserSettings", {{"type", "saveUserSettings"}, {"object", {{"settings", "dark"}}}});
    rig.service.processMessage("saveUserSettings",
                               {{"type", "saveUserSettings"}, {"object", {{"settings", {{"startupToggleState", "yes"}}}}}});
    rig.service.processMessage("RemoveUserKeyBind", {{"type", "RemoveUserKeyBind"}, {"object", "x"}});
    rig.service.processMessage("SaveUserSettings", {{"type", "SaveUserSettings"}, {"object", json::object()}});
    // From here nobody is signed in: the save must be answered as failed, the load must stay
    // silent.
    rig.tokens.user = "";
    rig.service.processMessage("saveUserSettings", {{"type", "saveUserSettings"}, {"object", {{"settings", json::object()}}}});
    rig.service.processMessage("getUserSettings", {{"type", "getUserSettings"}, {"object", json::object()}});
    // The condition is never true, so the loop runs for the whole 300 ms and gives a request sent
    // by mistake time to arrive before the checks.
    kittest::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(rig.server.service.requests().empty());
    ASSERT_EQ(rig.replies.size(), 1U) << "only the save without a user is answered";
    EXPECT_EQ(rig.replies[0].at("object").at("isSuccess"), false);
}

}  // namespace user_settings_test
}  // namespace kestrane
