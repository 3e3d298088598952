#include "kestrane/services/updates/NoticeUpdater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace notice_updater_test {

using ::testing::ElementsAreArray;

// The dialog, the browser and the event loop as one list of what happened, in order.
struct Rig : IUpdatePrompt {
    Answer offerUpdate(const QString& url) override {
        steps.push_back("offer " + url.toStdString());
        return answer;
    }
    void showError(const QString& message) override { steps.push_back("error " + message.toStdString()); }

    // The updater keeps a reference to this rig, and its callbacks capture the rig's address, so
    // the rig must outlive the updater and stay where it is.
    NoticeUpdater updater(const QString& url) {
        return NoticeUpdater(
            url, *this,
            [this](const QUrl& page) {
                // Recorded before the result is returned, so a browser that fails to open still
                // leaves its step in the list.
                steps.push_back("open " + page.toString().toStdString());
                return browserOpens;
            },
            [this] { steps.emplace_back("quit"); });
    }

    // Both fields are read when the callbacks run, so a test may set them at any time before
    // checkForUpdates.
    Answer answer = Answer::Close;
    bool browserOpens = true;
    std::vector<std::string> steps;
};

// One row: the address, how the user and the browser respond, and the complete list of steps
// expected.
struct Case {
    std::string url;
    IUpdatePrompt::Answer answer;
    bool browserOpens;
    std::vector<std::string> steps;
};

TEST(NoticeUpdater, ShowsWhereToGetTheNewBuildAndEndsTheApplicationWhateverTheAnswer) {
    const std::string page = "https://downloads.example.org/kestrane/1.2.0";
    const std::string noWebPage =
        "error A newer version of Kestrane is available, but it can't be shown where to get it. The download "
        "address is no web page. Please update Kestrane with your distribution's package manager.";
    // The refused rows carry the answer OpenDownloadPage on purpose: had the offer been made, an
    // "open" step would show up. The long address has 20 + 2100 = 2120 characters, above the limit
    // of 2048.
    const std::vector<Case> cases = {
        {page, IUpdatePrompt::Answer::OpenDownloadPage, true, {"offer " + page, "open " + page, "quit"}},
        {page, IUpdatePrompt::Answer::OpenDownloadPage, false, {"offer " + page, "open " + page, "quit"}},
        {page, IUpdatePrompt::Answer::Close, true, {"offer " + page, "quit"}},
        {"http://mirror.example.org/k.html", IUpdatePrompt::Answer::Close, true,
         {"offer http://mirror.example.org/k.html", "quit"}},
        {"file:///usr/bin/kestrane-installer", IUpdatePrompt::Answer::OpenDownloadPage, true, {noWebPage, "quit"}},
        {"javascript:alert(1)", IUpdatePrompt::Answer::OpenDownloadPage, true, {noWebPage, "quit"}},
        {"", IUpdatePrompt::Answer::OpenDownloadPage, true, {noWebPage, "quit"}},
        {"https://", IUpdatePrompt::Answer::OpenDownloadPage, true, {noWebPage, "quit"}},
        {"https://example.org/" + std::string(2100, 'a'), IUpdatePrompt::Answer::OpenDownloadPage, true,
         {"error A newer version of Kestrane is available, but it can't be shown where to get it. The download "
          "address is longer than 2048 characters. Please update Kestrane with your distribution's package manager.",
          "quit"}},
    };
    for (const auto& row : cases) {
        // Names the row in a failure message, cut to 60 characters so that the long address does
        // not flood it.
        SCOPED_TRACE(row.url.substr(0, 60));
        // A fresh rig for each row keeps the steps of one case out of the next.
        Rig rig;
        rig.answer = row.answer;
        rig.browserOpens = row.browserOpens;
        rig.updater(QString::fromStdString(row.url)).checkForUpdates();
        EXPECT_THAT(rig.steps, ElementsAreArray(row.steps));
    }
}

}  // namespace notice_updater_test
}  // namespace kestrane
