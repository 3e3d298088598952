// The HTTPS transport against a local stand-in service with its own CA and pin.
#include "Gzip.hpp"
#include "PlainListener.hpp"
#include "StandInService.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace kestrane::cdsa::data::connection {
namespace https_transport_test {

using testing::CapturedLog;
using testing::StandInService;

class HttpsTransport : public ::testing::Test {
protected:
    // GoogleTest calls the suite hooks without a test object, so they are static. The fixture owns
    // the server through a raw pointer: made here, deleted in TearDownTestSuite.
    static void SetUpTestSuite() { server = new StandInService(); }
    static void TearDownTestSuite() { delete server; }
    // The server outlives a single test, so its record does too. Without this clear, the checks on
    // requests().size() would also count what earlier tests sent.
    void SetUp() override { server->service.clearRequests(); }

    // Trust is a parameter so that a test can pass a wrong pin or no trust at all. The timeouts
    // are far longer than those of the tests that wait for one, so a slow run is not mistaken for
    // a timeout.
    CDSRestInCurlConnection connection(TlsTrust trust) const {
        return CDSRestInCurlConnection(server->service.baseUrl(), testing::configWithTimeouts(3000, 10000, 10000),
                                       std::move(trust));
    }
    CDSRestInCurlConnection connection() const { return connection(server->trust()); }
    // The body repeats the code, so a test can tell which of several scripted answers it was
    // given: status(502) has the body {"status":502}.
    static tools::ScriptedResponse status(int code) {
        return {code, "{\"status\":" + std::to_string(code) + "}", "application/json", {}};
    }

    static inline StandInService* server = nullptr;
};

// The query parameters come out sorted by name whatever order they were given in, and each pair
// ends in "&", the last one too. A slash is put before "?", and with no parameters nothing is
// added to the path.
TEST(UrlBuilding, ComponentsAreEscapedAndTheQueryFollowsKeyOrder) {
    struct Case {
        std::string path;
        Parameters query;
        std::string expected;
    };
    // In the third row the space, "&" and "=" inside a value become %20, %26 and %3D, so the value
    // cannot split into further parameters. In the fourth, "?" and "#" are escaped in the path
    // while slashes and dots stay, so a path cannot start a query or fragment of its own.
    const std::vector<Case> cases{
        {"/v1/resources", {}, "https://h/v1/resources"},
        {"/v1/resources", {{"b", "2"}, {"a", "1"}}, "https://h/v1/resources/?a=1&b=2&"},
        {"/v1/search", {{"q", "a b&c=d"}}, "https://h/v1/search/?q=a%20b%26c%3Dd&"},
        {"/v1/resources/../x?y#z", {}, "https://h/v1/resources/../x%3Fy%23z"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(buildUrl("https://h", item.path, item.query), item.expected) << item.path;
    }
}

// Both rules are computed from the fields of a response, so they are checked here without a
// network.
TEST(RetryRules, RequestsAndTransfersRetryByTheirOwnRule) {
    struct Case {
        std::int32_t curlCode;
        std::int32_t status;
        std::int64_t durationMs;
        bool request;
        bool transfer;
    };
    // A timeout (curl code 28) is where the rules part: a request is retried after 1500, 2000 and
    // 2500 ms, but a transfer that has already run 2500 ms is not. With curl code 0 the status
    // decides: 408, 500 and 503 are retried, 200 and 404 are not.
    const std::vector<Case> cases{
        {0, 200, 0, false, false},   {0, 404, 0, false, false}, {0, 408, 0, true, true},    {0, 500, 0, true, true},
        {0, 503, 0, true, true},     {7, -1, 5, true, true},    {28, -1, 1500, true, true}, {28, -1, 2000, true, true},
        {28, -1, 2500, true, false}, {23, -1, 10, true, true},
    };
    for (const auto& item : cases) {
        domain::connection::CDSResponse response{item.curlCode, "", item.status, "", item.durationMs};
        EXPECT_EQ(response.shouldRetryRequest(), item.request)
            << item.curlCode << " " << item.status << " " << item.durationMs;
        EXPECT_EQ(response.shouldRetryTransfer(), item.transfer)
            << item.curlCode << " " << item.status << " " << item.durationMs;
    }
}

// The last number of a row counts the first attempt and its retry. {500, 502} gives 502 after two
// requests: the second answer would also qualify for a retry, but it is returned as it is.
TEST_F(HttpsTransport, StatusesAreRetriedOnceByTheRequestRule) {
    struct Case {
        std::vector<int> answers;
        int expectedStatus;
        std::size_t expectedRequests;
    };
    const std::vector<Case> cases{
        {{503, 200}, 200, 2}, {{404}, 404, 1}, {{408, 200}, 200, 2}, {{500, 502}, 502, 2}, {{200}, 200, 1}};
    for (const auto& item : cases) {
        // SetUp runs once for the whole test, so the record has to be cleared again for each row.
        server->service.clearRequests();
        // The answers are queued under one path and handed out in order, so {503, 200} means that
        // the first attempt gets 503 and the retry gets 200.
        for (int answer : item.answers) {
            server->service.script("GET", "/v1/retry", status(answer));
        }
        auto transport = connection();
        const auto response = transport.Get("/v1/retry", {}, {});
        // An HTTP error is still a transport success: the server did answer, so 404 and 502 pass
        // this check as well.
        EXPECT_TRUE(response.isTransportOk());
        EXPECT_EQ(response.statusCode, item.expectedStatus);
        EXPECT_EQ(response.body, "{\"status\":" + std::to_string(item.expectedStatus) + "}");
        // An answered request reports a duration of zero however long it took. The timeout test
        // below shows a failed one reporting its real time.
        EXPECT_EQ(response.durationMs, 0);
        EXPECT_EQ(server->service.requests().size(), item.expectedRequests) << item.answers.front();
    }
}

// The CA is the server's own and just the pin differs, so the failure can be put down to the pin.
// Trust in the CA does not make up for it.
TEST_F(HttpsTransport, AWrongPinIsATransportErrorWithNoStatus) {
    auto transport = connection({server->certificates.caPem, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="});
    const auto response = transport.Get("/v1/resources", {}, {});
    EXPECT_FALSE(response.isTransportOk());
    EXPECT_EQ(response.curlCode, CURLE_SSL_PINNEDPUBKEYNOTMATCH);
    // -1 stands for "no HTTP status": the exchange ended before there was an answer.
    EXPECT_EQ(response.statusCode, -1);
    EXPECT_TRUE(response.body.empty());
    EXPECT_NE(response.message.find("REST request " + server->service.baseUrl() + "/v1/resources took"),
              std::string::npos);
    // The pin is compared during the TLS handshake, before the request is written, so the server
    // never sees a path or a header.
    EXPECT_TRUE(server->service.requests().empty());
}

TEST_F(HttpsTransport, AnUntrustedServerIsRefused) {
    // Empty trust holds neither CA nor pin, and the call must fail rather than go on unverified.
    // The exact curl code is left open; what counts is that there is no status and no recorded
    // request.
    auto transport = connection({});
    const auto response = transport.Get("/v1/resources", {}, {});
    EXPECT_FALSE(response.isTransportOk());
    EXPECT_EQ(response.statusCode, -1);
    EXPECT_TRUE(server->service.requests().empty());
}

// The listener lets a client connect but never speaks TLS, so the handshake hangs until the
// timeout. The URL has to be https, or the transport would refuse it without connecting.
TEST_F(HttpsTransport, AServerThatNeverAnswersTimesOutAndIsTriedTwice) {
    const testing::PlainListener listener;
    CDSRestInCurlConnection transport("https://127.0.0.1:" + std::to_string(listener.port()),
                                      testing::configWithTimeouts(1000, 200, 200), server->trust());

    const auto response = transport.Get("/v1/resources", {}, {});

    EXPECT_EQ(response.curlCode, CURLE_OPERATION_TIMEDOUT);
    // The bound lies below the configured 200, which leaves room for timer rounding and still
    // proves that the call waited.
    EXPECT_GE(response.durationMs, 150);
    // Both attempts were accepted by the kernel: the retry really connected again.
    EXPECT_EQ(listener.takeConnections(), 2);
}

// These calls carry a token that would cross the network in clear text if the scheme were checked
// too late. The listener therefore proves that no connection was opened at all, not merely that
// the call failed.
TEST_F(HttpsTransport, PlainHttpIsRefusedWithoutAConnection) {
    const testing::PlainListener listener;
    const std::string plain = "http://127.0.0.1:" + std::to_string(listener.port());
    CDSRestInCurlConnection transport(plain, testing::configWithTimeouts(1000, 500, 500), server->trust());
    // It reports each chunk as fully taken, so an error from getFile cannot come from the
    // callback.
    const auto ignore = [](const char*, std::size_t size, std::size_t count) { return size * count; };
    // Get and Post join the path to the base URL given at construction, while getFile takes a
    // complete URL. The scheme check has to cover both ways in.
    const std::vector<CDSResponse> responses{
        transport.Get("/v1/resources", {}, {{"authorization", "secret-token"}}),
        transport.Post("/v1/resources", {}, {{"authorization", "secret-token"}}, "{}"),
        transport.getFile(plain + "/a.wav", {{"authorization", "secret-token"}}, ignore, {}),
    };
    for (std::size_t index = 0; index < responses.size(); ++index) {
        EXPECT_EQ(responses[index].curlCode, CURLE_UNSUPPORTED_PROTOCOL) << index;
        EXPECT_NE(responses[index].message.find("Only https:// URLs are requested"), std::string::npos)
            << responses[index].message;
    }
    EXPECT_FALSE(listener.wasConnected());
}

TEST_F(HttpsTransport, ACompressedAnswerIsHeldToTheBodyLimitAfterDecompression) {
    // 64 MiB of zeros are some 64 KiB on the wire.
    const std::string bomb = tools::gzipped(std::string(64U << 20, '\0'));
    // This guards the premise of the test: under 1 MiB on the wire is far below the limit of
    // 16777216 bytes (16 MiB), so the limit can be passed only by counting decompressed bytes. The
    // 64 MiB inside are four times the limit.
    ASSERT_LT(bomb.size(), 1U << 20);
    server->service.script("GET", "/v1/bomb", {200, bomb, "application/octet-stream", {{"Content-Encoding", "gzip"}}});
    const auto response = connection().Get("/v1/bomb", {}, {});
    EXPECT_EQ(response.curlCode, CURLE_FILESIZE_EXCEEDED);
    EXPECT_NE(response.message.find("larger than the limit of 16777216 bytes"), std::string::npos) << response.message;
    // What had arrived before the limit was hit is dropped, so a caller cannot take a cut-off body
    // for a whole one.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(server->service.requests().size(), 1U) << "a body over the limit is not asked for again";

    // The counterpart: a small gzip answer arrives unpacked, which shows that the refusal above
    // was about size and not about the encoding.
    const std::string small = tools::gzipped(R"({"resources":[]})");
    server->service.script("GET", "/v1/small",
                           {200, small, "application/octet-stream", {{"Content-Encoding", "gzip"}}});
    EXPECT_EQ(connection().Get("/v1/small", {}, {}).body, R"({"resources":[]})");
}

TEST_F(HttpsTransport, AnEndlessAnswerIsStoppedAtTheBodyLimit) {
    // The counter runs on across requests to the shared server, so the test compares a difference,
    // not the total.
    const auto before = server->service.streamedBytesSent();
    tools::ScriptedResponse endless{200, "", "application/json", {}};
    // 1.5 GiB, about a hundred times the body limit, so reading to the end and stopping early are
    // easy to tell apart.
    endless.streamedBytes = 1536ULL << 20;
    server->service.script("GET", "/v1/endless", endless);
    const auto response = connection().Get("/v1/endless", {}, {});
    EXPECT_EQ(response.curlCode, CURLE_FILESIZE_EXCEEDED);
    // The bound is 64 MiB and not the 16 MiB limit, because the server can have handed bytes to
    // socket buffers that the client never read.
    EXPECT_LT(server->service.streamedBytesSent() - before, 64ULL << 20);
    EXPECT_EQ(server->service.requests().size(), 1U);
}

// The calls run one after another on one connection object, so requests[0] to requests[4] stand in
// call order.
TEST_F(HttpsTransport, EachMethodSendsItsOwnHeadersAndBody) {
    auto transport = connection();
    const std::string body = R"({"name":"x"})";
    transport.Get("/v1/a", {}, {{"x-trace", "1"}});
    transport.Post("/v1/b", {}, {}, body);
    transport.Patch("/v1/c", {}, {}, body);
    transport.Put("/v1/d", {}, {}, body);
    transport.Delete("/v1/e", {}, {});
    const auto requests = server->service.requests();
    // An assertion and not an expectation, since the lines below index up to requests[4].
    ASSERT_EQ(requests.size(), 5U);

    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("x-trace"), "1");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip");
    // The text contains the agent's version, so this line has to change together with it.
    EXPECT_EQ(requests[0].header("User-Agent"), "cds_agent Linux 0.7.37 x86_64");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, body);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[1].header("Accept"), "Application/json");
    EXPECT_EQ(requests[2].method, "PATCH");
    EXPECT_EQ(requests[2].body, body);
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[2].header("Accept"), "*/*");
    EXPECT_EQ(requests[3].method, "PUT");
    EXPECT_EQ(requests[3].body, body);
    EXPECT_EQ(requests[3].header("Accept"), "*/*");
    EXPECT_EQ(requests[4].method, "DELETE");
    EXPECT_EQ(requests[4].header("Accept"), "Application/json");
}

TEST_F(HttpsTransport, TheAuthorizationHeaderIsSentButMaskedInTheLog) {
    // The capture starts before the connection is made, so lines logged during construction are
    // searched too.
    const CapturedLog log;
    auto transport = connection();
    transport.Get("/v1/private", {}, {{"authorization", "secret-token-123"}});
    ASSERT_EQ(server->service.requests().size(), 1U);
    EXPECT_EQ(server->service.requests()[0].header("authorization"), "secret-token-123");
    EXPECT_TRUE(log.contains(std::string("header: name[authorization] value[") + std::string(kMaskedSecret) + "]"));
    // Finding the masked line does not rule out that another line shows the token, so all captured
    // lines are searched.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("secret-token-123"), std::string::npos) << line;
    }
}

// A file entry holds the field name, the local path, an optional file name to send and an optional
// content type. The four entries differ in which of these they leave out.
TEST_F(HttpsTransport, FormsCarryParametersThenFilesWithNamesAndContentTypes) {
    server->writeContent("upload/a.png", "png-bytes");
    server->writeContent("upload/b.PNG", "PNG-bytes");
    server->writeContent("upload/c.webp", "webp-bytes");
    const auto folder = server->content / "upload";
    auto transport = connection();
    const auto response = transport.postForm("/v1/upload", {}, {}, {{"name", "My sound"}, {"description", "d"}},
                                             {{"image", folder / "a.png", std::nullopt, std::nullopt},
                                              {"", folder / "b.PNG", std::string("remote.png"), std::nullopt},
                                              {"skipped", {}, std::nullopt, std::nullopt},
                                              {"audio", folder / "c.webp", std::nullopt, std::string("audio/wav")}});
    EXPECT_EQ(response.statusCode, 200);
    const auto requests = server->service.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_EQ(request.header("Accept"), "Application/json");
    EXPECT_EQ(request.formFields, (std::map<std::string, std::string>{{"description", "d"}, {"name", "My sound"}}));
    // Four entries were passed but three files arrive: the one named "skipped" has an empty path
    // and is left out without an error.
    ASSERT_EQ(request.files.size(), 3U);
    // Keyed by field name, so the order of the file parts is not part of what is checked.
    std::map<std::string, tools::RecordedRequest::FilePart> byName;
    for (const auto& file : request.files)
        byName[file.name] = file;
    // With no file name given, the last part of the local path is sent and the folder is not
    // revealed.
    EXPECT_EQ(byName["image"].filename, "a.png");
    EXPECT_EQ(byName["image"].contentType, "image/png");
    EXPECT_EQ(byName["image"].content, "png-bytes");
    EXPECT_EQ(byName["file"].filename, "remote.png");
    // Neither the local extension .PNG nor the sent name remote.png leads to image/png here; the
    // part falls back to the general binary type. Lower-case a.png above does get image/png.
    EXPECT_EQ(byName["file"].contentType, "application/octet-stream");
    // A content type given by the caller wins over the .webp extension.
    EXPECT_EQ(byName["audio"].contentType, "audio/wav");
    // Counting does not insert, whereas byName["skipped"] would create the entry it looks for.
    EXPECT_EQ(byName.count("skipped"), 0U);
}

// The scripted 500 answers the first attempt, and the file written under the same path answers the
// second.
TEST_F(HttpsTransport, FileDownloadsStreamToTheCallbackAndStartAgainOnRetry) {
    server->service.script("GET", "/assets/x.bin", status(500));
    server->writeContent("assets/x.bin", "payload");
    auto transport = connection();
    std::string received;
    int restarts = 0;
    // The data callback returns the number of bytes it took, as curl expects; a smaller number
    // aborts the transfer. The last callback runs before the repeat and must discard what came
    // earlier, or bytes of two attempts would end up in one file.
    const auto response = transport.getFile(
        server->service.baseUrl() + "/assets/x.bin", {},
        [&](const char* bytes, std::size_t size, std::size_t count) {
            received.append(bytes, size * count);
            return size * count;
        },
        {},
        [&] {
            ++restarts;
            received.clear();
        });
    EXPECT_EQ(response.statusCode, 200);
    // Downloaded bytes go to the callback alone, so a large file is not also held in memory as the
    // response body.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(received, "payload");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(server->service.requests().size(), 2U);
}

// Taking 0 bytes of a chunk makes curl end with CURLE_WRITE_ERROR, code 23. The RetryRules table
// retries a 23 that comes after 10 ms, yet one request is recorded here: a refusal by the callback
// is kept apart from that rule.
TEST_F(HttpsTransport, ADataCallbackThatRefusesAbortsWithoutARepeat) {
    server->writeContent("assets/y.bin", "payload");
    auto transport = connection();
    const auto response = transport.getFile(server->service.baseUrl() + "/assets/y.bin", {},
                                            [](const char*, std::size_t, std::size_t) { return std::size_t{0}; }, {});
    EXPECT_EQ(response.curlCode, CURLE_WRITE_ERROR);
    EXPECT_EQ(server->service.requests().size(), 1U);
}

// A missing data callback is a mistake by the caller, so it is thrown and not returned as a
// response, and the check comes before anything is sent.
TEST_F(HttpsTransport, AFileDownloadWithoutADataCallbackSendsNothing) {
    auto transport = connection();
    EXPECT_THROW(transport.getFile(server->service.baseUrl() + "/assets/y.bin", {}, {}, {}), std::runtime_error);
    EXPECT_TRUE(server->service.requests().empty());
}

}  // namespace https_transport_test
}  // namespace kestrane::cdsa::data::connection
