#include "RestRig.hpp"

#include "kestrane/services/rest/QueryString.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kestrane {
namespace rest_client_test {

using nlohmann::json;
using resttest::AwaitedOutcome;
using resttest::LogCapture;
using resttest::Outcome;
using resttest::ServiceRig;
using tools::ScriptedResponse;

ScriptedResponse answer(int status, std::string body, std::multimap<std::string, std::string> headers = {}) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

Outcome runSync(IRestClient& client, const std::string& method, const RestRequest& request) {
    Outcome outcome;
    int calls = 0;
    const RestCallback success = [&](const RestResponse& response) { outcome = {true, response}, ++calls; };
    const RestCallback error = [&](const RestResponse& response) { outcome = {false, response}, ++calls; };
    if (method == "GET") client.get(request, success, error, false);
    if (method == "PUT") client.put(request, success, error, false);
    if (method == "POST") client.post(request, success, error, false);
    if (method == "PATCH") client.patch(request, success, error, false);
    if (method == "DELETE") client.remove(request, success, error, false);
    EXPECT_EQ(calls, 1) << "exactly one callback ends every request";
    return outcome;
}

TEST(QueryString, EncodesEveryByteOutsideTheUnreservedSetInLowerCaseHex) {
    struct Case {
        std::string url;
        std::map<std::string, std::string> query;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"https://h/p", {{"b", "x y"}, {"a", "1/2"}}, "https://h/p?a=1%2f2&b=x%20y"},
        {"https://h/p?k=v", {{"b", "x y"}, {"a", "1/2"}}, "https://h/p?k=v&a=1%2f2&b=x%20y"},
        {"https://h/p a?", {}, "https://h/p a?"},
        {"https://h", {{"é&=", "~._-AZaz09"}}, "https://h?%c3%a9%26%3d=~._-AZaz09"},
        {"https://h", {{"k", ""}}, "https://h?k="},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(rest::withQuery(item.url, item.query), item.expected) << item.url;
    }
}

TEST(RestClient, SendsWhatTheRequestHoldsPlusTheClientsIdentity) {
    ServiceRig rig;
    struct Case {
        std::string method;
        RestRequest request;
        std::string path;
        std::string query;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;  // "" value: must be absent
    };
    RestRequest basic(rig.url("/basic"));
    basic.username = "user";
    basic.password = "pa:ss";
    RestRequest emptyPassword(rig.url("/empty-password"));
    emptyPassword.username = "user";
    RestRequest both(rig.url("/both"), "{}", {}, {});
    both.authorization = "Bearer T";
    both.username = "user";
    RestRequest ownHeader(rig.url("/own"), "", {{"Authorization", "Mine"}, {"authorization", "lower"}}, {});
    ownHeader.authorization = "Bearer T";
    RestRequest query(rig.url("/q"), {{"b", "x y"}, {"a", "1/2"}});
    RestRequest getWithBody(rig.url("/get"), "ignored", {{"request-id", "1"}}, {});
    const std::vector<Case> cases{
        {"GET", basic, "/basic", "", "", {{"Authorization", "Basic dXNlcjpwYTpzcw=="}}},
        {"GET", emptyPassword, "/empty-password", "", "", {{"Authorization", "Basic dXNlcjo="}}},
        {"POST", both, "/both", "", "{}", {{"Authorization", "Bearer T"}}},
        {"PUT", ownHeader, "/own", "", "", {{"Authorization", "Mine"}, {"authorization", "lower"}}},
        {"DELETE", query, "/q", "a=1%2f2&b=x%20y", "", {{"Authorization", ""}}},
        {"PATCH", RestRequest(rig.url("/patch"), R"({"a":1})", {}, {}), "/patch", "", R"({"a":1})", {}},
        {"GET", getWithBody, "/get", "", "", {{"request-id", "1"}}},
    };
    for (const Case& item : cases) {
        rig.service.script(item.method, item.path, answer(200, "{}"));
        rig.service.clearRequests();
        const Outcome outcome = runSync(rig.client, item.method, item.request);
        EXPECT_TRUE(outcome.succeeded) << item.path;
        const auto seen = rig.service.requests();
        ASSERT_EQ(seen.size(), 1U) << item.path;
        EXPECT_EQ(seen[0].method, item.method);
        EXPECT_EQ(seen[0].path, item.path);
        EXPECT_EQ(seen[0].query, item.query) << item.path;
        EXPECT_EQ(seen[0].body, item.body) << item.path;
        EXPECT_EQ(seen[0].header("User-Agent"), "tollvane Linux 0.4.96 x86_64");
        EXPECT_NE(seen[0].header("Accept-Encoding").find("gzip"), std::string::npos);
        for (const auto& [name, value] : item.headers) {
            std::vector<std::string> values;
            for (auto [it, end] = seen[0].headers.equal_range(name); it != end; ++it) values.push_back(it->second);
            if (value.empty()) {
                EXPECT_TRUE(values.empty()) << item.path << " " << name;
            } else {
                EXPECT_NE(std::find(values.begin(), values.end(), value), values.end()) << item.path << " " << name;
            }
        }
    }
}

TEST(RestClient, TurnsEveryAnswerIntoOneCallbackRetryingTransientFailuresOnce) {
    ServiceRig rig;
    struct Case {
        std::string name;
        std::vector<ScriptedResponse> script;
        bool succeeded;
        std::int32_t status;
        json body;
        std::size_t attempts;
        std::size_t crashEvents;
    };
    const std::vector<Case> cases{
        {"no content", {answer(204, "")}, true, 204, json::object(), 1, 0},
        {"json", {answer(200, R"( {"a":[1]} )")}, true, 200, json{{"a", {1}}}, 1, 0},
        {"not json", {answer(200, "plain words")}, false, 200, json{{"error", "Response parse error"}}, 1, 0},
        {"two values", {answer(200, "{} {}")}, false, 200, json{{"error", "Response parse error"}}, 1, 0},
        {"not found", {answer(404, "gone")}, false, 404, json{{"error", "No error"}, {"description", "gone"}}, 1, 1},
        {"json error", {answer(400, R"({"e":1})")}, false, 400, json{{"error", "No error"}, {"description", R"({"e":1})"}}, 1, 1},
        {"unavailable then fine", {answer(503, "busy"), answer(200, "[]")}, true, 200, json::array(), 2, 1},
        {"unavailable twice", {answer(503, "busy"), answer(503, "still")}, false, 503,
         json{{"error", "No error"}, {"description", "still"}}, 2, 2},
        {"time-out status then refusal", {answer(408, ""), answer(403, "no")}, false, 403,
         json{{"error", "No error"}, {"description", "no"}}, 2, 2},
        {"redirect", {answer(302, "", {{"Location", "/elsewhere"}})}, false, 302,
         json{{"error", "No error"}, {"description", ""}}, 1, 1},
    };
    for (const Case& item : cases) {
        const std::string path = "/case/" + std::to_string(&item - cases.data());
        for (const ScriptedResponse& response : item.script) rig.service.script("GET", path, response);
        rig.service.clearRequests();
        LogCapture log;
        RestRequest request(rig.url(path));
        request.maxRedirects = 5;
        const Outcome outcome = runSync(rig.client, "GET", request);
        EXPECT_EQ(outcome.succeeded, item.succeeded) << item.name;
        EXPECT_EQ(outcome.response.isSuccess, item.succeeded) << item.name;
        EXPECT_EQ(outcome.response.statusCode, item.status) << item.name;
        EXPECT_EQ(outcome.response.curlCode, 0) << item.name;
        EXPECT_EQ(outcome.response.body, item.body) << item.name;
        EXPECT_EQ(rig.service.requests().size(), item.attempts) << item.name;
        EXPECT_EQ(log.count("Crash-report event: RestClient: HTTP error code"), item.crashEvents) << item.name;
    }
}

TEST(RestClient, TransportFailuresCarryTheCurlCodeAndNoStatus) {
    ServiceRig rig;
    tools::ServerCertificates otherCa = tools::makeServerCertificates(rig.folder / "other");
    struct Case {
        std::string name;
        RestClient client;
        std::string url;
        std::int32_t curlCode;
    };
    std::vector<Case> cases;
    cases.push_back({"platform store", RestClient{}, rig.url("/x"), CURLE_PEER_FAILED_VERIFICATION});
    cases.push_back({"other CA", RestClient{{PinnedHost{"127.0.0.1", {otherCa.caPem, ""}}}}, rig.url("/x"),
                     CURLE_PEER_FAILED_VERIFICATION});
    cases.push_back({"other pin", RestClient{{PinnedHost{"127.0.0.1", {rig.certificates.caPem, otherCa.publicKeyPin}}}},
                     rig.url("/x"), CURLE_SSL_PINNEDPUBKEYNOTMATCH});
    cases.push_back({"plain http", RestClient{}, "http://127.0.0.1:" + std::to_string(rig.service.port()) + "/x",
                     CURLE_UNSUPPORTED_PROTOCOL});
    const std::string servicePort = "127.0.0.1:" + std::to_string(rig.service.port());
    cases.push_back({"its own port's CA before the host's",
                     RestClient{{PinnedHost{"127.0.0.1", {rig.certificates.caPem, ""}},
                                 PinnedHost{servicePort, {otherCa.caPem, ""}}}},
                     rig.url("/x"), CURLE_PEER_FAILED_VERIFICATION});
    for (Case& item : cases) {
        LogCapture log;
        const Outcome outcome = runSync(item.client, "GET", RestRequest(item.url));
        EXPECT_FALSE(outcome.succeeded) << item.name;
        EXPECT_EQ(outcome.response.curlCode, item.curlCode) << item.name;
        EXPECT_EQ(outcome.response.statusCode, 0) << item.name;
        EXPECT_EQ(outcome.response.body.at("error"), curl_easy_strerror(static_cast<CURLcode>(item.curlCode)));
        EXPECT_EQ(log.count("Crash-report event: RestClient: HTTP error code '0'"), 2U) << item.name << ": retried once";
    }
    EXPECT_TRUE(rig.service.requests().empty());
}

// The content and the account service may share a host on different ports, each with its own trust.
TEST(RestClient, AHostAndPortKeepsItsOwnTrustBesideTheHostsOther) {
    ServiceRig rig;
    tools::ServerCertificates otherCa = tools::makeServerCertificates(rig.folder / "other");
    rig.service.script("GET", "/x", answer(200, R"({"ok":true})"));
    RestClient client{{PinnedHost{"127.0.0.1", {otherCa.caPem, ""}},
                       PinnedHost{"127.0.0.1:" + std::to_string(rig.service.port()),
                                  {rig.certificates.caPem, rig.certificates.publicKeyPin}}}};
    const Outcome outcome = runSync(client, "GET", RestRequest(rig.url("/x")));
    EXPECT_TRUE(outcome.succeeded) << outcome.response.body.dump();
    EXPECT_EQ(outcome.response.body.value("ok", false), true);
}

TEST(RestClient, TwoTimeOutsEndInTheSecondWithLibcurlsCode) {
    ServiceRig rig;
    ScriptedResponse slow = answer(200, "{}");
    slow.delay = std::chrono::milliseconds(3000);
    rig.service.script("GET", "/slow", slow);
    rig.service.script("GET", "/slow", slow);
    RestRequest request(rig.url("/slow"));
    request.requestTimeoutMs = 300;
    LogCapture log;
    const Outcome outcome = runSync(rig.client, "GET", request);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.response.curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(outcome.response.statusCode, 0);
    EXPECT_EQ(log.count("Crash-report event: RestClient: HTTP error code '0'"), 2U);
}

TEST(RestClient, AsynchronousRequestsCompleteOnTheWorkerThread) {
    ServiceRig rig;
    rig.service.script("POST", "/async", answer(503, ""));
    rig.service.script("POST", "/async", answer(201, R"({"ok":true})"));
    AwaitedOutcome awaited;
    std::thread::id completionThread;
    const auto success = awaited.success();
    rig.client.post(RestRequest(rig.url("/async"), "{}", {}, {}),
                    [&](const RestResponse& response) { completionThread = std::this_thread::get_id(), success(response); },
                    awaited.error(), true);
    const std::optional<Outcome> outcome = awaited.wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_EQ(outcome->response.body, json({{"ok", true}}));
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_EQ(awaited.calls(), 1);
}

TEST(RestClient, DownloadsWriteTheBodyIntoTheFileCreatingItsFolders) {
    ServiceRig rig;
    {
        std::ofstream(rig.folder / "content" / "sound.bin", std::ios::binary) << std::string(70000, 's');
    }
    LogCapture log;
    RestRequest found(rig.url("/sound.bin"));
    found.downloadPath = rig.folder / "deep" / "er" / "sound.bin";
    const Outcome ok = runSync(rig.client, "GET", found);
    EXPECT_TRUE(ok.succeeded);
    EXPECT_EQ(ok.response.body, json::object());
    EXPECT_EQ(std::filesystem::file_size(*found.downloadPath), 70000U);

    ScriptedResponse errorPage = answer(404, "error page");
    errorPage.contentType = "text/plain";
    rig.service.script("GET", "/missing.bin", errorPage);
    RestRequest missing(rig.url("/missing.bin"));
    missing.downloadPath = rig.folder / "missing.bin";
    const Outcome refused = runSync(rig.client, "GET", missing);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.response.statusCode, 404);
    EXPECT_EQ(refused.response.body, json({{"error", "No error"}, {"description", ""}}));
    std::stringstream page;
    page << std::ifstream(*missing.downloadPath).rdbuf();
    EXPECT_EQ(page.str(), "error page");
    EXPECT_EQ(log.count("Crash-report event"), 0U);
}

TEST(RestClient, RefusesBodiesAboveTheLimit) {
    ServiceRig rig;
    ScriptedResponse huge = answer(200, "");
    huge.streamedBytes = RestClient::kMaxResponseBodyBytes + 1;
    rig.service.script("GET", "/huge", huge);
    rig.service.script("GET", "/huge", huge);
    const Outcome outcome = runSync(rig.client, "GET", RestRequest(rig.url("/huge")));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(outcome.response.curlCode, 0);
    EXPECT_EQ(outcome.response.body.at("description"), "") << "a body cut at the limit is not kept";
}

}  // namespace rest_client_test
}  // namespace kestrane
