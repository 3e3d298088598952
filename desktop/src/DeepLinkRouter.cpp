/*
 * Recognises a deep link by marker words anywhere in its text and passes what it carries to the
 * matching target. The markers are tested in a fixed order: a voice import or a login ends the
 * handling, while a completed purchase lets the test for a sound follow. A target may be unset, so
 * each is tested before it is called.
 */
#include "kestrane/desktop/DeepLinkRouter.hpp"

#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/CrashReporter.hpp"

#include <QRegularExpression>
#include <QUrlQuery>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <optional>

namespace kestrane {

namespace {

// The text between the first '=' and the next one (or the end).
std::optional<QString> pieceValue(const QString& text) {
    const auto pieces = text.split(QLatin1Char('='));
    // A text without "=" comes back from split as a single piece and has no value. "login_token="
    // gives an empty value instead, so callers test for both.
    if (pieces.size() < 2)
        return std::nullopt;
    return pieces[1];
}

}  // namespace

std::string redactedLink(const QString& linkText) {
    const auto cut = linkText.indexOf(QRegularExpression(QStringLiteral("[?=#]")));
    if (cut < 0)
        return linkText.toStdString();
    return linkText.left(cut).toStdString() + "…";
}

void DeepLinkRouter::handleUrl(const QUrl& url) {
    const QString text = url.toString();
    // Tested first, so a link that holds both this marker and "login_token" is treated as a voice
    // import.
    if (text.contains(QStringLiteral("prismary_token"))) {
        importCustomVoice(text);
        return;
    }
    if (text.contains(QStringLiteral("login_token"))) {
        const auto token = pieceValue(text);
        if (!token || token->isEmpty()) {
            spdlog::error("Error processing deeplink user token.");
            return;
        }
        // Only the arrival is logged, not the token.
        spdlog::debug("A login token arrived through a deep link");
        if (targets_.startLogin)
            targets_.startLogin(*token);
        if (targets_.raiseWindows)
            targets_.raiseWindows();
        return;
    }
    // No return follows: a link that also names "tamsel_media" is handled for both.
    if (text.contains(QStringLiteral("purchase_completed")) && targets_.purchaseCompleted) {
        spdlog::debug("Sending Purchase Completed");
        targets_.purchaseCompleted();
    }
    if (text.contains(QStringLiteral("tamsel_media"))) {
        const auto soundId = pieceValue(text);
        if (!soundId || soundId->isEmpty()) {
            spdlog::error("Error processing Tamsel deeplink, Sound ID not found.");
            return;
        }
        spdlog::debug("Tamsel Sound ID from deeplink: {}", soundId->toStdString());
        if (targets_.sendToFrontEnd)
            targets_.sendToFrontEnd(rendeval::Message(
                {{"type", "AddTamselSound"}, {"object", {{"resourceId", soundId->toStdString()}}}}));
    }
}

void DeepLinkRouter::importCustomVoice(const QString& linkText) {
    spdlog::info("Import Custom Voice. URL [{}]", redactedLink(linkText));
    // Unlike pieceValue this parses the query properly, so "code" may stand at any place among the
    // parameters. A missing "code" and an empty one both give the empty string.
    const QString code = QUrlQuery(QUrl(linkText).query()).queryItemValue(QStringLiteral("code"));
    if (code.isEmpty()) {
        agents::bus::CrashReporter::captureException(
            "Import Custom Voice - Bad URL",
            fmt::format("ImportCustomVoice missing 'code' in URL [{}]", redactedLink(linkText)));
        return;
    }
    const nlohmann::json command{{"type", "ImportCustomVoice"}, {"object", {{"snapshotId", code.toStdString()}}}};
    spdlog::debug("Import Custom Voice command to Content Agent: [{}]", command.dump(4));
    // An unset target and one that reports failure are treated alike: the command is not tried
    // again, only reported.
    if (!targets_.sendCommand || !targets_.sendCommand(command))
        agents::bus::CrashReporter::captureException("Unable to send Reactor command",
                                                     fmt::format("ImportCustomVoice [{}]", command.dump(4)));
}

}  // namespace kestrane
