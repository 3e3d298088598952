// The key binds kept with the user's account, through the settings service's real HTTPS requests to the
// stand-in account service.
#include "FixedTokens.hpp"
#include "KeyBindsRig.hpp"
#include "QtTestLoop.hpp"
#include "RestRig.hpp"
#include "kestrane/services/usersettings/SettingsService.hpp"

#include <gtest/gtest.h>

namespace kestrane::keybindtest {
namespace key_binds_storage_test {

const std::string kKeyBindsPath = "/v1/solvane/settings/users/user-1/key-binds/";

struct StorageTest : ::testing::Test {
    resttest::ServiceRig server;
    resttest::FixedTokens tokens;
    SettingsService settings{tokens, server.client, server.service.baseUrl(), "device-7"};
    KeyBindsRig rig{settings};

    void answer(const std::string& method, int status, json body) {
        tools::ScriptedResponse response;
        response.status = status;
        response.body = body.dump();
        server.service.script(method, kKeyBindsPath, response);
    }
    // Waits for the front end to have this many messages of the type.
    bool waitFor(const std::string& type, std::size_t count = 1) {
        return kittest::processEventsUntil([&] { return rig.repliesOf(type).size() >= count; });
    }
    json lastBody(const std::string& method) const {
        json body;
        for (const auto& request : server.service.requests())
            if (request.method == method)
                body = json::parse(request.body);
        return body;
    }
    void loadStored(std::vector<json> entries) {
        answer("GET", 200, {{"keyBinds", std::move(entries)}});
        rig.frontEnd("GetUserKeyBinds");
        ASSERT_TRUE(waitFor("GetUserKeyBinds"));
    }
    std::vector<json> commands() const { return rig.bus.commands; }
};

TEST_F(StorageTest, TheUsersBindsComeFromTheAccountAndHideOnlyTheirEqualDefaults) {
    loadStored({entry({'h'}, action("setHearMyself", {{"enabled", true}}))});
    const json list = rig.latestList();
    ASSERT_EQ(list.size(), 11U) << list.dump();
    EXPECT_EQ(list[0], entry({'H'}, action("setHearMyself", {{"enabled", true}})));
    EXPECT_EQ(list[1], entry({}, action("setHearMyself", {{"enabled", false}})));
    rig.tap('h');
    EXPECT_EQ(commands(), (std::vector<json>{{{"type", "setHearMyself"}, {"object", {{"enabled", true}}}}}));
}

TEST_F(StorageTest, ABindIsSavedAndRemovedThroughTheAccount) {
    loadStored({});
    answer("PUT", 201, json::object());
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    rig.tap('k');
    ASSERT_TRUE(waitFor("SaveUserKeyBind"));
    EXPECT_EQ(lastBody("PUT"), (json{{"keyBind", {{"action", voice("v")}, {"keys", {'k'}}}}, {"platform", "mac"}}));
    EXPECT_EQ(rig.repliesOf("SaveUserKeyBind").at(0), (json{{"type", "SaveUserKeyBind"}, {"object", json::object()}}));
    rig.tap('k');
    EXPECT_EQ(commands(), (std::vector<json>{{{"type", "selectVoice"}, {"object", {{"id", "v"}}}}}));

    answer("DELETE", 200, json::object());
    rig.frontEnd("RemoveUserKeyBind", {{"action", voice("v")}});
    ASSERT_TRUE(waitFor("RemoveUserKeyBind"));
    EXPECT_EQ(lastBody("DELETE"), (json{{"action", voice("v")}, {"platform", "mac"}}));
    EXPECT_FALSE(rig.repliesOf("RemoveUserKeyBind").at(0).contains("error"));
    rig.tap('k');
    EXPECT_EQ(commands().size(), 1U);
}

TEST_F(StorageTest, ASaveTheAccountRefusesIsRolledBackAndNeverShownAsSaved) {
    loadStored({entry({'b'}, voice("edited"))});
    answer("PUT", 401, {{"error", "expired"}});
    rig.frontEnd("KeybindStartEditing", {{"action", voice("edited")}});
    rig.tap('k');
    ASSERT_TRUE(waitFor("SaveUserKeyBind"));
    EXPECT_EQ(tokens.refusals, 1) << "the token provider is told to renew the sign-in";
    const json reply = rig.repliesOf("SaveUserKeyBind").at(0);
    EXPECT_EQ(reply.at("error").at("description"),
              "Keybind couldn't be saved due to connection problems, please, try again later");
    EXPECT_EQ(reply.at("object"), (json{{"keys", {'K'}}, {"action", voice("edited")}}));
    rig.tap('k');
    rig.tap('b');
    EXPECT_EQ(commands(), (std::vector<json>{{{"type", "selectVoice"}, {"object", {{"id", "edited"}}}}}));
    rig.frontEnd("GetUserKeyBinds");
    EXPECT_EQ(rig.latestList().at(0), entry({'B'}, voice("edited")));
}

}  // namespace key_binds_storage_test
}  // namespace kestrane::keybindtest
