/*
 * Drives ContentService from both ends: messages go in as the front end would send them, and a
 * scripted HTTP service records the requests and supplies the answers. Collection replies are
 * gathered from the notifyFrontEnd signal, cover notices and agent commands from the import rig's
 * bus. Answers arrive asynchronously, so tests that expect silence send one more valid request and
 * wait for its reply before they count. The cover tests need no such wait, as their work is done
 * when the call returns.
 */
#include "FixedTokens.hpp"
#include "ImportRig.hpp"
#include "QtTestLoop.hpp"
#include "RestRig.hpp"
#include "kestrane/services/collections/ContentService.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrane {
namespace {

using nlohmann::json;

// The service between the stand-in content service and the import rig's bus, dialog and converter.
struct CollectionsRig {
    CollectionsRig() {
        // Replies are kept in the order they arrive, which lets ask treat the last one as the
        // answer to its message.
        QObject::connect(&service, &IBusClient::notifyFrontEnd, [this](rendeval::Message message) {
            EXPECT_EQ(message.kind, rendeval::MessageKind::BusMessage);
            replies.push_back(message.payload);
        });
        QObject::connect(&imports.actions, &IAppActionHandler::addCustomCollectionImageRequest, &service,
                         &ContentService::addCustomCollectionImage);
    }
    // Sends the front end's message and waits for the answer.
    json ask(const json& message) {
        // Counting first keeps earlier replies from passing as the new one. If none comes in time,
        // the expectation fails and a null json is returned, so back() is not called on an empty
        // vector.
        const auto before = replies.size();
        service.processMessage(message.at("type"), message);
        EXPECT_TRUE(kittest::processEventsUntil([&] { return replies.size() > before; })) << message;
        return replies.size() > before ? replies.back() : json();
    }
    void script(const std::string& method, const std::string& path, int status, const std::string& body) {
        tools::ScriptedResponse response;
        response.status = status;
        response.body = body;
        server.service.script(method, path, response);
    }
    // Cover notices go over the bus and not through the signal, so they are not found in replies.
    std::vector<json> coverNotices() const { return imports.frontEndPayloads(); }

    // These three come before service because it is built from their addresses. Members are
    // destroyed in reverse order, so the service also goes before what it points to.
    customtest::ImportRig imports;
    resttest::ServiceRig server;
    resttest::FixedTokens tokens;
    ContentService service{&tokens,           &server.client, &imports.bus, &imports.dialogs, &imports.images,
                           server.service.baseUrl(), imports.userCache};
    std::vector<json> replies;
};

json message(const std::string& type, const json& object) { return {{"type", type}, {"object", object}}; }

TEST(ContentService, SendsEachCollectionChangeAsOneAuthorisedRequest) {
    CollectionsRig rig;
    struct Case {
        json message;
        std::string method, path, body;
        json reply;
    };
    // Creation passes the whole object on, extra fields included, while an update drops the
    // resourceId and keeps the null description. The expected bodies have their keys in
    // alphabetical order because json sorts them when it dumps.
    const std::vector<Case> cases{
        {message("createCustomCollection", {{"name", "Mine"}, {"extra", {1, 2}}}), "POST",
         "/v1/content/collections/custom/", R"({"extra":[1,2],"name":"Mine"})", {{"type", "createCustomCollection"}}},
        {message("removeCustomCollection", {{"collectionId", "c7"}}), "DELETE", "/v1/content/collections/custom/c7/",
         "", {{"type", "removeCustomCollection"}, {"object", {{"collectionId", "c7"}}}}},
        {message("UpdateCustomCollection",
                 {{"collectionId", "c7"}, {"name", "New"}, {"description", nullptr}, {"resourceId", "r1"}}),
         "PATCH", "/v1/content/collections/custom/c7/", R"({"description":null,"name":"New"})",
         {{"type", "UpdateCustomCollection"}}},
        {message("addResourceToCollection", {{"collectionId", "c7"}, {"resourceId", "r1"}}), "PUT",
         "/v1/content/collections/custom/c7/resources/r1/", "", {{"type", "addResourceToCollection"}}},
        // An id is one encoded path segment.
        {message("addResourceToCollection", {{"collectionId", "c 7"}, {"resourceId", "r+1"}}), "PUT",
         "/v1/content/collections/custom/c%207/resources/r%2b1/", "", {{"type", "addResourceToCollection"}}},
    };
    for (const Case& item : cases) {
        // Cleared for each case, so that requests[0] below is the one this message caused.
        rig.server.service.clearRequests();
        EXPECT_EQ(rig.ask(item.message), item.reply) << item.message;
        const auto requests = rig.server.service.requests();
        // An ASSERT, since the lines below index the first request and must not run on an empty
        // list.
        ASSERT_EQ(requests.size(), 1U) << item.message;
        EXPECT_EQ(requests[0].method, item.method);
        EXPECT_EQ(requests[0].path, item.path);
        EXPECT_EQ(requests[0].body, item.body);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer per-test-token");
    }
}

TEST(ContentService, AnswersWithTheContentServicesAnswer) {
    CollectionsRig rig;
    const std::string base = "/v1/content/collections/custom/";
    struct Case {
        std::string method, path;
        int status;
        std::string body;
        json message, reply;
    };
    const json created{{"id", "c9"}, {"name", "Mine"}};
    // Covers a success with a body, one merged with the id, and the two kinds of failure. The 400
    // keeps the service's text in the reply, whereas the 404 on a removal loses "gone" and gets
    // the fixed code 47.
    const std::vector<Case> cases{
        {"POST", base, 201, created.dump(), message("createCustomCollection", {{"name", "Mine"}}),
         {{"type", "createCustomCollection"}, {"object", created}}},
        {"DELETE", base + "c7/", 200, R"({"left":3})", message("removeCustomCollection", {{"collectionId", "c7"}}),
         {{"type", "removeCustomCollection"}, {"object", {{"left", 3}, {"collectionId", "c7"}}}}},
        {"PATCH", base + "c7/", 400, R"({"detail":"name taken"})",
         message("UpdateCustomCollection", {{"collectionId", "c7"}, {"name", "x"}, {"description", "y"}}),
         // The client's error body, with the request's type and the status.
         {{"error", "No error"},
          {"description", R"({"detail":"name taken"})"},
          {"type", "UpdateCustomCollection"},
          {"object",
           {{"body", {{"error", "No error"}, {"description", R"({"detail":"name taken"})"}}},
            {"isSuccess", false},
            {"statusCode", 400}}}}},
        {"DELETE", base + "c8/", 404, R"({"detail":"gone"})", message("removeCustomCollection", {{"collectionId", "c8"}}),
         {{"type", "removeCustomCollection"},
          {"error", {{"code", 47}, {"description", "Unable to remove Custom Collection"}}}}},
    };
    for (const Case& item : cases) {
        rig.script(item.method, item.path, item.status, item.body);
        EXPECT_EQ(rig.ask(item.message), item.reply) << item.message;
    }
}

TEST(ContentService, ARefusedRequestIsToldToTheTokenProviderOnceAndNeverAnswered) {
    // Runs once with a signed-in user and once without, as a 401 reaches the token provider only
    // in the first case.
    for (const std::string user : {"user-1", ""}) {
        CollectionsRig rig;
        rig.tokens.user = user;
        rig.script("DELETE", "/v1/content/collections/custom/c7/", 401, "{}");
        rig.script("PUT", "/v1/content/collections/custom/c7/resources/r1/", 401, "{}");
        // processMessage is used instead of ask because no reply is due: ask would wait until it
        // gave up and then fail.
        rig.service.processMessage("removeCustomCollection", message("removeCustomCollection", {{"collectionId", "c7"}}));
        rig.service.processMessage("addResourceToCollection",
                                   message("addResourceToCollection", {{"collectionId", "c7"}, {"resourceId", "r1"}}));
        // The client's one worker answers in order: this answer comes after the refused ones.
        EXPECT_EQ(rig.ask(message("createCustomCollection", {{"name", "later"}})),
                  json({{"type", "createCustomCollection"}}));
        EXPECT_EQ(rig.replies.size(), 1U) << user;
        // Two requests were refused, so a signed-in user gives two calls to the provider, one for
        // each, and an empty user id gives none.
        EXPECT_EQ(rig.tokens.refusals, user.empty() ? 0 : 2) << user;
        // Two refused requests and the later one make 3; a retry would push the count higher.
        EXPECT_EQ(rig.server.service.requests().size(), 3U) << "a refused request is not repeated";
    }
}

TEST(ContentService, SendsNothingForOtherTypesOrIdsThatAreNoOneSegment) {
    CollectionsRig rig;
    // The first type has no handler. The others fail on their fields: ids that are not one path
    // segment, an id that is a number, a missing resourceId and a message with no "object".
    const std::vector<json> messages{
        message("removeResourceFromCollection", {{"collectionId", "c7"}, {"resourceId", "r1"}}),
        message("removeCustomCollection", {{"collectionId", "../c7"}}),
        message("removeCustomCollection", {{"collectionId", ""}}),
        message("removeCustomCollection", {{"collectionId", 7}}),
        message("UpdateCustomCollection", {{"collectionId", "a/b"}, {"name", "x"}, {"description", "y"}}),
        message("addResourceToCollection", {{"collectionId", "c7"}, {"resourceId", ".."}}),
        message("addResourceToCollection", {{"collectionId", "c7"}}),
        {{"type", "createCustomCollection"}},
    };
    // None of these may throw out of processMessage, since an exception here would end the test as
    // failed.
    for (const json& item : messages)
        rig.service.processMessage(item.at("type"), item);
    // This valid request marks the end of the wait: once it is answered, a request or reply from
    // the messages before it would show up in the counts below.
    rig.ask(message("createCustomCollection", {{"name", "after"}}));
    ASSERT_EQ(rig.server.service.requests().size(), 1U);
    EXPECT_EQ(rig.replies.size(), 1U);
}

TEST(ContentService, TurnsTheChosenCoverIntoAWebpForTheContentAgent) {
    CollectionsRig rig;
    // Two choices are queued, one for each request below. One picture is wider and the other
    // taller than the cover, so both must be reshaped to reach the same size.
    rig.imports.choose(rig.imports.picture("wide.png", 600, 200));
    rig.imports.choose(rig.imports.picture("tall.png", 100, 400));
    // Service and sender live on the test's thread, so the emit runs the slot directly and the
    // cover is ready on the next line.
    emit rig.imports.actions.addCustomCollectionImageRequest({{"collectionId", "c7"}});
    const auto cover = rig.imports.userCache / "tmp_c7.webp";
    customtest::expectWebp(cover, {244, 153});
    // Spoils the first cover, so the next check passes only if the second request really writes
    // the file again. The temporary stream is closed at the end of this statement.
    std::ofstream(cover, std::ios::trunc) << "stale";
    emit rig.imports.actions.addCustomCollectionImageRequest({{"collectionId", "c7"}});
    customtest::expectWebp(cover, {244, 153});

    const json command{{"type", "AddCustomCollectionImage"},
                       {"object", {{"collectionId", "c7"}, {"cover", cover.generic_string()}}}};
    // Both requests name c7, so the two commands are equal, down to the path of the cover.
    ASSERT_EQ(rig.imports.bus.toAgents.size(), 2U);
    for (const auto& [sent, channel] : rig.imports.bus.toAgents) {
        EXPECT_EQ(sent, command);
        EXPECT_EQ(channel, 4U);
    }
    // A cover that is made is told to the content agent alone; the front end gets no notice from
    // this service.
    EXPECT_TRUE(rig.coverNotices().empty());
    ASSERT_EQ(rig.imports.shown.size(), 2U);
    EXPECT_EQ(rig.imports.shown[0].caption, "Select an image file");
    EXPECT_EQ(rig.imports.shown[0].filter, "Supported image files (*.jpg *.png *.webp *.gif)");
}

TEST(ContentService, AnswersACoverThatIsNotMadeWithItsStatus) {
    CollectionsRig rig;
    const auto notPicture = rig.imports.file("notes.png");
    std::ofstream(notPicture) << "not a picture";
    // Builds the notice expected for a failure. The 7 is the number this test expects for
    // ErrorCode::CustomCollectionImage.
    const auto fail = [](const std::string& id, const std::string& description) {
        return json{{"type", "AddCustomCollectionImage"},
                    {"object", {{"status", "fail"}, {"collectionId", id}}},
                    {"error", {{"code", 7}, {"description", description}}}};
    };
    struct Case {
        json payload;
        std::optional<std::filesystem::path> choice;  // none: the user cancels
        json notice;
    };
    // Only the first row gets as far as the dialog. The array holds the text c7 but has no keys,
    // so it is refused for its missing key, and the backslash row is refused on every platform,
    // even where it does not separate folders.
    const std::vector<Case> cases{
        {{{"collectionId", "c7"}},
         std::nullopt,
         {{"type", "AddCustomCollectionImage"}, {"object", {{"status", "canceled"}, {"collectionId", "c7"}}}}},
        {json::array({"c7"}), std::nullopt, fail("", "Missing JSON key: 'collectionId'")},
        {{{"collectionId", ""}}, std::nullopt, fail("", "'collectionId' cannot be empty")},
        {{{"collectionId", "../c7"}}, std::nullopt, fail("", "'collectionId' cannot hold '/', '\\' or '..'")},
        {{{"collectionId", "a\\b"}}, std::nullopt, fail("", "'collectionId' cannot hold '/', '\\' or '..'")},
    };
    std::size_t dialogs = 0;
    for (const Case& item : cases) {
        // Emptied for each case, so the comparison below also proves that exactly one notice was
        // sent.
        rig.imports.bus.toFrontEnd.clear();
        // is_object must be tested first, because value throws on the array payload. A cancel is
        // queued only for the row that opens a dialog, and that row is counted.
        if (item.payload.is_object() && item.payload.value("collectionId", "") == "c7") {
            rig.imports.cancel();
            ++dialogs;
        }
        rig.service.addCustomCollectionImage(item.payload);
        EXPECT_EQ(rig.coverNotices(), std::vector<json>{item.notice}) << item.payload;
    }
    EXPECT_EQ(rig.imports.shown.size(), dialogs) << "a refused request shows no dialog";

    rig.imports.bus.toFrontEnd.clear();
    // The file has a .png name but holds plain text, so the id checks and the dialog succeed and
    // the conversion is what fails.
    rig.imports.choose(notPicture);
    rig.service.addCustomCollectionImage({{"collectionId", "c7"}});
    const auto notices = rig.coverNotices();
    ASSERT_EQ(notices.size(), 1U);
    // The end of the description is the converter's own wording, so only its start is checked. The
    // full text is then put into the expected notice to compare everything else.
    const std::string description = notices[0].at("error").at("description");
    EXPECT_TRUE(description.starts_with("Cannot convert image file [" + notPicture.generic_string() + "]: "))
        << description;
    EXPECT_EQ(notices[0], fail("c7", description));
    // The conversion threw before the hand-over, so the agent must not hear of a cover that does
    // not exist.
    EXPECT_TRUE(rig.imports.bus.toAgents.empty());
    // Whether or not the converter had begun to write, no cover may remain after a failure.
    EXPECT_FALSE(std::filesystem::exists(rig.imports.userCache / "tmp_c7.webp"));
    EXPECT_FALSE(std::filesystem::exists(rig.imports.scratch.path() / "data" / "c7.webp"));
}

}  // namespace
}  // namespace kestrane
