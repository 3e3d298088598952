// The schemes as the web engine meets them: a page of the engine asks, the handler answers or fails the
// request, and the page sees the media type or the failure.
#include "PageLoad.hpp"
#include "StandInBridge.hpp"

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"

#include <QWebEngineProfile>

#include <filesystem>
#include <fstream>

namespace kestrane {
namespace {

using webtest::evaluate;
using webtest::loadAndWait;

constexpr int kNetFileNotFound = -6;   // what UrlNotFound becomes

// GoogleTest builds a new fixture for each test, so no test sees a page, profile or picture left
// by another.
class SchemePageTest : public ::testing::Test {
protected:
    // Each folder gets a picture the other lacks, s1 only in userCache and v1 only in cache. A
    // scheme that looked in the wrong folder would therefore fail instead of finding a file of the
    // same name.
    SchemePageTest() {
        std::filesystem::create_directories(folder("userCache"));
        std::filesystem::create_directories(folder("cache"));
        // The smallest lossless WebP: one transparent pixel.
        const unsigned char pixel[] = {'R', 'I', 'F', 'F', 0x1a, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L',
                                       0x0d, 0, 0, 0, 0x2f, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88,
                                       0xfe, 0x07, 0x00};
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a page asks. The explicit length matters because the data holds zero bytes.
        for (const auto& path : {folder("userCache") / "s1.webp", folder("cache") / "v1.webp"})
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pixel), sizeof pixel);
        for (const char* scheme : UrlSchemeHandler::kSchemes)
            profile_.installUrlSchemeHandler(scheme, &handler_);
    }
    std::filesystem::path folder(const char* name) const { return scratch_.path() / name; }

    // Members are destroyed in reverse order: the page before the profile it was built on, the
    // profile before the handler it calls, and the scratch folder last. Keep this order when
    // adding members.
    ScratchFolder scratch_;
    // The order of the two folders matters: sound pictures come from the first, voice pictures
    // from the second.
    UrlSchemeHandler handler_{{QString::fromStdString(folder("userCache").string()),
                               QString::fromStdString(folder("cache").string())}};
    QWebEngineProfile profile_;  // off the record: nothing on disk
    QWebEnginePage page_{&profile_};
};

TEST_F(SchemePageTest, ServesEachSchemeWithItsMediaType) {
    struct Case {
        const char* url;
        const char* contentType;
    };
    // The query and fragment of the first address take no part in finding the file, and the
    // picture addresses carry no suffix: s1 stands for s1.webp.
    for (const Case& c : {Case{"ks:/index.html?t=1&boot=true&os=Linux#/h/1", "text/html"},
                          Case{"ks:/js/bridge.js", "text/javascript"},
                          Case{"customsoundimage://s1", "image/webp"},
                          Case{"customvoiceimage://v1", "image/webp"}}) {
        SCOPED_TRACE(c.url);
        const auto outcome = loadAndWait(page_, QWebEngineHttpRequest(QUrl(c.url)));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->status, QWebEngineLoadingInfo::LoadSucceededStatus) << outcome->errorCode;
        // The engine reports here the type it gave the loaded document, so a wrong type from the
        // handler shows even when the load succeeds.
        EXPECT_EQ(evaluate(page_, QStringLiteral("document.contentType")).toStdString(), c.contentType);
    }
}

TEST_F(SchemePageTest, FailsPagesItCannotServe) {
    struct Case {
        const char* url;
        int errorCode;
    };
    // An unsupported suffix, a suffix in capitals and a missing file all reach the page as the
    // same error code; only the log line tells them apart.
    for (const Case& c : {Case{"ks:/nothing-here.html", kNetFileNotFound}, Case{"ks:/styles.css", kNetFileNotFound},
                          Case{"ks:/INDEX.HTML", kNetFileNotFound},
                          Case{"customvoiceimage://absent", kNetFileNotFound}}) {
        SCOPED_TRACE(c.url);
        const auto outcome = loadAndWait(page_, QWebEngineHttpRequest(QUrl(c.url)));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->status, QWebEngineLoadingInfo::LoadFailedStatus);
        EXPECT_EQ(outcome->errorCode, c.errorCode);
    }
}

TEST_F(SchemePageTest, RefusesPosts) {
    // Both addresses load when fetched with GET, so the method alone accounts for the failure.
    for (const char* url : {"ks:/index.html", "customsoundimage://s1"}) {
        SCOPED_TRACE(url);
        const auto outcome = loadAndWait(page_, QWebEngineHttpRequest::postRequest(QUrl(url), {}));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->status, QWebEngineLoadingInfo::LoadFailedStatus);
    }
}

// Pictures as the front end asks for them: images in a page of the front end, each from its own folder and
// never from outside it.
TEST_F(SchemePageTest, TheFrontEndSeesOnlyPicturesInsideTheirFolders) {
    // The images below are requested from inside this document, so a failed load here would leave
    // their results without meaning.
    const auto outcome = loadAndWait(page_, QWebEngineHttpRequest(QUrl("ks:/index.html")));
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->status, QWebEngineLoadingInfo::LoadSucceededStatus);
    struct Case {
        const char* url;
        const char* result;
    };
    for (const Case& c : {Case{"customvoiceimage://v1", "load"}, Case{"customsoundimage://s1", "load"},
                          Case{"customsoundimage://v1", "error"}, Case{"customvoiceimage://absent", "error"},
                          Case{"customvoiceimage://..%2Fcache%2Fv1", "error"},
                          Case{"customsoundimage://..%2F..%2Fcache%2Fv1", "error"},
                          Case{"customsoundimage://..%5Ccache%5Cv1", "error"}}) {
        SCOPED_TRACE(c.url);
        // The same page runs this script for every case. Resetting the result first keeps an
        // earlier answer from being read, the braces let `image` be declared again, and both
        // callbacks are in place before `src` starts the request.
        evaluate(page_, QStringLiteral("window.pictureResult = 'pending'; { const image = new Image();"
                                       " image.onload = () => { window.pictureResult = 'load'; };"
                                       " image.onerror = () => { window.pictureResult = 'error'; };"
                                       " image.src = '%1'; } 'started'")
                            .arg(QString::fromUtf8(c.url)));
        QString result;
        // The image loads after the script has returned, so the result is polled while events are
        // processed. `result` keeps the value that ended the wait.
        ASSERT_TRUE(webtest::processEventsUntil([&] {
            result = evaluate(page_, QStringLiteral("window.pictureResult"));
            return result != QLatin1String("pending");
        }));
        EXPECT_EQ(result.toStdString(), c.result);
    }
}

// The page's bridge socket opens with the origin the bridge accepts and names the key, and the page's first request, for the
// voices and sounds, arrives.
TEST_F(SchemePageTest, TheFrontEndsSocketCarriesTheFrontEndOrigin) {
    // The bridge has to exist before the load, because its port and key go into the fragment of
    // the address.
    webtest::StandInBridge bridge;
    page_.load(QUrl(QStringLiteral("ks:/index.html?t=1&boot=true&os=Linux#/h/%1/%2")
                        .arg(bridge.port())
                        .arg(webtest::StandInBridge::kKey)));
    // A WebSocket message can only follow the opening handshake, so the origin and path checked
    // below belong to a connection already made.
    ASSERT_TRUE(webtest::processEventsUntil([&] { return !bridge.messages().empty(); }));
    // The placeholder turns a missing origin into a readable mismatch instead of an exception.
    EXPECT_EQ(bridge.origin().value_or("<none>").toStdString(), rendeval::kFrontendOrigin);
    EXPECT_EQ(bridge.path().value_or("<none>").toStdString(), std::string("/") + webtest::StandInBridge::kKey);
    const auto message = nlohmann::json::parse(bridge.messages().front().toStdString());
    EXPECT_EQ(message["bridgeData"]["type"], "BusMessage");
    EXPECT_EQ(message["bridgeData"]["data"]["type"], "GetAllResources");
    EXPECT_TRUE(message["bridgeData"]["data"]["id"].is_string()) << message.dump();
}

}  // namespace
}  // namespace kestrane
