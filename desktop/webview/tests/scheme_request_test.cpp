// What the three schemes answer, decided without the web engine: the table of requests the page (or a
// hostile page) can make.
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/webview/SchemeRequest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrane {
namespace scheme_request_test {

// The content is no real picture: these tests depend on a file's name, place, kind and size, never
// on its bytes.
void writeFile(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Builds one file or link for each outcome a picture request can have; requests are then resolved
// by a plain function call, with no engine or event loop.
class SchemeRequestTest : public ::testing::Test {
protected:
    SchemeRequestTest() {
        std::filesystem::create_directories(userCache());
        std::filesystem::create_directories(cache());
        writeFile(userCache() / "sound1.webp", 10);
        writeFile(cache() / "voice1.webp", 10);
        // Lies beside the two folders, not in them, and has the right suffix, so a refusal cannot
        // be blamed on its name.
        writeFile(root_.path() / "secret.webp", 10);
        // A directory whose name passes as a picture's, so only the check for a regular file can
        // turn it down.
        std::filesystem::create_directory(cache() / "folder.webp");
        // The link sits inside the folder but its target lies outside. Following it would serve
        // secret.webp, so the link itself has to be refused.
        std::filesystem::create_symlink(root_.path() / "secret.webp", cache() / "link.webp");
        // One byte over the limit is refused and exactly the limit is served, which fixes the
        // bound as inclusive.
        writeFile(cache() / "huge.webp", static_cast<std::size_t>(kMaxImageFileBytes) + 1);
        writeFile(cache() / "largest.webp", static_cast<std::size_t>(kMaxImageFileBytes));
    }
    std::filesystem::path userCache() const { return root_.path() / "userCache"; }
    std::filesystem::path cache() const { return root_.path() / "cache"; }
    ImageFolders folders() const {
        return {QString::fromStdString(userCache().string()), QString::fromStdString(cache().string())};
    }
    SchemeAnswer get(const char* url) const { return resolveSchemeRequest("GET", QUrl(url), folders()); }

    ScratchFolder root_;
};

TEST_F(SchemeRequestTest, ServesTheBuiltInFrontEndByItsSuffix) {
    const auto answer = get("ks:/index.html?t=12&boot=true&os=Linux#/h/4000");
    const auto* file = std::get_if<ServedFile>(&answer);
    ASSERT_NE(file, nullptr);
    // The leading colon marks a path in Qt's resource system; the query and fragment are gone.
    EXPECT_EQ(file->path.toStdString(), ":/index.html");
    EXPECT_EQ(file->mimeType, QByteArray("text/html"));
}

TEST_F(SchemeRequestTest, ServesPicturesFromTheirOwnFolders) {
    struct Case {
        const char* url;
        std::filesystem::path expected;
    };
    for (const Case& c : {Case{"customsoundimage://sound1", userCache() / "sound1.webp"},
                          Case{"customvoiceimage://voice1", cache() / "voice1.webp"},
                          Case{"customvoiceimage://largest", cache() / "largest.webp"}}) {
        SCOPED_TRACE(c.url);
        const auto answer = get(c.url);
        const auto* file = std::get_if<ServedFile>(&answer);
        // The streamed text is evaluated only when the assertion fails, when the answer holds a
        // refusal; on a served file this std::get would throw.
        ASSERT_NE(file, nullptr) << std::get<RefusedRequest>(answer).logLine;
        EXPECT_EQ(file->path.toStdString(), c.expected.string());
        EXPECT_EQ(file->mimeType, QByteArray("image/webp"));
    }
}

TEST_F(SchemeRequestTest, RefusesWhatItCannotOrMustNotServe) {
    using Reason = RefusedRequest::Reason;
    struct Case {
        const char* method;
        const char* url;
        Reason reason;
        std::string logStart;
    };
    const std::string cacheText = cache().string();
    // Invalid covers a wrong method, a foreign scheme and a malformed picture name; NotFound
    // covers an unsupported suffix and a file that is absent, not regular or too large. Methods
    // compare by case, so "get" is refused. Names are judged after decoding, so %2e%2e counts as
    // "..", and a..b is refused although it climbs nowhere. An empty picture name is NotFound, not
    // Invalid.
    const Case cases[] = {
        {"POST", "ks:/index.html", Reason::Invalid, "Method not supported: 'POST'"},
        {"get", "ks:/index.html", Reason::Invalid, "Method not supported: 'get'"},
        {"POST", "customsoundimage://sound1", Reason::Invalid, "Method not supported: 'POST'"},
        {"GET", "https://example.org/index.html", Reason::Invalid, "Could not process request"},
        {"GET", "ks:/styles.css", Reason::NotFound, "Extension not supported: ':/styles.css'"},
        {"GET", "ks:/INDEX.HTML", Reason::NotFound, "Extension not supported: ':/INDEX.HTML'"},
        {"GET", "ks:/missing.js", Reason::NotFound, "Local file not found: ':/missing.js'"},
        {"GET", "ks:/../../etc/hostname.html", Reason::NotFound, "Local file not found"},
        {"GET", "customvoiceimage://absent", Reason::NotFound,
         "Local file not found: '" + cacheText + "/absent.webp'"},
        {"GET", "customsoundimage:", Reason::NotFound, "Local file not found"},
        {"GET", "customvoiceimage://..%2Fsecret", Reason::Invalid, "Invalid URL"},
        {"GET", "customvoiceimage://%2e%2e", Reason::Invalid, "Invalid URL"},
        {"GET", "customsoundimage://a%5Cb", Reason::Invalid, "Invalid URL"},
        {"GET", "customvoiceimage://..", Reason::Invalid, "Invalid URL"},
        {"GET", "customvoiceimage://a..b", Reason::Invalid, "Invalid URL"},
        {"GET", "customvoiceimage://folder", Reason::NotFound, "Not a regular file"},
        {"GET", "customvoiceimage://link", Reason::NotFound, "Not a regular file"},
        {"GET", "customvoiceimage://huge", Reason::NotFound, "Picture file too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        // Called directly because get() always sends "GET".
        const auto answer = resolveSchemeRequest(c.method, QUrl(c.url), folders());
        const auto* refusal = std::get_if<RefusedRequest>(&answer);
        ASSERT_NE(refusal, nullptr) << std::get<ServedFile>(answer).path.toStdString();
        EXPECT_EQ(refusal->reason, c.reason);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix: 0 if the line begins with logStart, npos otherwise.
        EXPECT_EQ(refusal->logLine.rfind(c.logStart, 0), 0u) << refusal->logLine;
    }
}

TEST_F(SchemeRequestTest, TheSizeRefusalNamesTheLimit) {
    const auto answer = get("customvoiceimage://huge");
    // Looks for the limit in decimal digits anywhere in the line, leaving the wording around it
    // free.
    EXPECT_NE(std::get<RefusedRequest>(answer).logLine.find(std::to_string(kMaxImageFileBytes)), std::string::npos);
}

TEST(MimeTypeForFile, KnowsFourSuffixesExactly) {
    struct Case {
        const char* path;
        const char* type;  // nullptr: none
    };
    // Only the part after the last dot counts, and its case matters: main.abc123.js is a script,
    // while x.html.gz and a.JS have no type. No file needs to exist, as the path alone decides.
    for (const Case& c : {Case{":/index.html", "text/html"}, Case{":/main.abc123.js", "text/javascript"},
                          Case{":/fonts/x.otf", "font/otf"}, Case{"/c/a.webp", "image/webp"},
                          Case{":/styles.css", nullptr}, Case{":/logo.png", nullptr}, Case{":/a.JS", nullptr},
                          Case{":/README", nullptr}, Case{":/x.html.gz", nullptr}}) {
        SCOPED_TRACE(c.path);
        const auto type = mimeTypeForFile(QString::fromUtf8(c.path));
        if (c.type == nullptr)
            EXPECT_FALSE(type.has_value());
        else
            EXPECT_EQ(type.value_or(""), QByteArray(c.type));
    }
}

}  // namespace scheme_request_test
}  // namespace kestrane
