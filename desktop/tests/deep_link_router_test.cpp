#include "kestrane/desktop/DeepLinkRouter.hpp"

#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrane {
namespace deep_link_router_test {

// What the targets were asked, in order, as one word each with its argument.
struct Recorded {
    std::vector<std::string> calls;
    bool commandSent = true;
    bool hasLoginService = true;

    DeepLinkTargets targets() {
        return {[this](const QString& code) { calls.push_back("login " + code.toStdString()); },
                [this] { calls.push_back("raise"); },
                [this] {
                    calls.push_back("purchase");
                    return hasLoginService;
                },
                [this](rendeval::Message message) { calls.push_back("front " + message.payload.dump()); },
                [this](nlohmann::json command) {
                    calls.push_back("command " + command.dump());
                    return commandSent;
                }};
    }
};

struct LinkCase {
    const char* name;
    const char* link;
    std::vector<std::string> calls;
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, GoWhereTheirFirstMarkerSays) {
    Recorded recorded;
    DeepLinkRouter router(recorded.targets());
    router.handleUrl(QUrl(QString::fromUtf8(GetParam().link), QUrl::TolerantMode));
    EXPECT_EQ(recorded.calls, GetParam().calls);
}

const std::string kImportXyz = R"(command {"object":{"snapshotId":"XYZ"},"type":"ImportCustomVoice"})";
const std::string kTamselAbc = R"(front {"object":{"resourceId":"abc"},"type":"AddTamselSound"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, Links,
    ::testing::Values(
        LinkCase{"Login", "kestrane://login?login_token=t0k", {"login t0k", "raise"}},
        LinkCase{"EmptyLoginToken", "kestrane://login?login_token=", {}},
        LinkCase{"LoginTokenWithoutEquals", "kestrane://login?login_token", {}},
        LinkCase{"CustomVoiceWinsOverLogin", "kestrane://prismary_token/login_token?code=XYZ", {kImportXyz}},
        LinkCase{"CodeAmongOtherItems", "kestrane://prismary_token?other=1&code=XYZ", {kImportXyz}},
        LinkCase{"LoginWinsOverTamsel", "kestrane://login?login_token=a&tamsel_media", {"login a&tamsel_media", "raise"}},
        LinkCase{"PurchaseThenTamsel", "kestrane://purchase_completed?tamsel_media=abc", {"purchase", kTamselAbc}},
        LinkCase{"TamselValueCutAtTheNextEquals", "kestrane://add?tamsel_media=abc=def", {kTamselAbc}},
        LinkCase{"EmptyTamselId", "kestrane://add?tamsel_media=", {}},
        LinkCase{"MarkersAreCaseSensitive", "kestrane://login?LOGIN_TOKEN=abc", {}},
        LinkCase{"NoMarker", "kestrane", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CustomVoiceLinks, WithoutACodeAreReportedAndSendNothing) {
    for (const char* link : {"kestrane://prismary_token?other=1", "kestrane://prismary_token?code="}) {
        testing::DefaultLoggerLines log(spdlog::level::warn);
        Recorded recorded;
        DeepLinkRouter(recorded.targets()).handleUrl(QUrl(QString::fromUtf8(link)));
        EXPECT_TRUE(recorded.calls.empty()) << link;
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Import Custom Voice - Bad URL") != std::string::npos;
        })) << link;
    }
}

TEST(CustomVoiceLinks, ACommandThatCannotBePublishedIsReported) {
    testing::DefaultLoggerLines log(spdlog::level::warn);
    Recorded recorded;
    recorded.commandSent = false;
    DeepLinkRouter(recorded.targets()).handleUrl(QUrl("kestrane://prismary_token?code=XYZ"));
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Unable to send Reactor command") != std::string::npos;
    }));
}

TEST(DeepLinkLogs, NeverHoldATokenOrCode) {
    testing::DefaultLoggerLines log(spdlog::level::trace);
    Recorded recorded;
    DeepLinkRouter router(recorded.targets());
    router.handleUrl(QUrl("kestrane://login?login_token=SECRET1"));
    router.handleUrl(QUrl("kestrane://prismary_token?code=SECRET2"));
    router.handleUrl(QUrl("kestrane://prismary_token?other=SECRET3"));
    for (const auto& line : log.lines()) {
        if (line.find("ImportCustomVoice\"") != std::string::npos || line.find("snapshotId") != std::string::npos)
            continue;  // the command for the agents carries the voice's code by design
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

TEST(RedactedLink, KeepsTheTextBeforeAnyValue) {
    EXPECT_EQ(redactedLink("kestrane://login_token=abc"), "kestrane://login_token…");
    EXPECT_EQ(redactedLink("kestrane://x?code=1"), "kestrane://x…");
    EXPECT_EQ(redactedLink("kestrane"), "kestrane");
}

}  // namespace deep_link_router_test
}  // namespace kestrane
