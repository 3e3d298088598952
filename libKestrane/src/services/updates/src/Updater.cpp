/*
 * Performs the update check as one blocking request and turns its outcome into a signal. A thrown
 * exception, an unsuccessful reply and an unreadable body all end in the same user message, while
 * the log keeps them apart. For a readable reply the two versions are compared, and the result
 * picks between offering the address and reporting no update.
 */
#include "kestrane/services/updates/Updater.hpp"

#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/services/updates/VersionOrder.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

// The service's answer as a log line shows it: its body cut to an excerpt.
std::string replyText(const WebReply& reply) {
    // Without the replace handler, dump would throw on a body holding invalid UTF-8, and a mere
    // log line would break the check.
    const auto body = kestrane::json::logExcerpt(reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return nlohmann::json{{"statusCode", reply.statusCode}, {"isSuccess", reply.isSuccess}, {"body", body}}.dump(4);
}

// A missing key, a value that is not a string and an empty string all give nothing, so callers
// have a single failure case: an appVersion of 5 sent as a number counts as absent.
std::optional<std::string> textMember(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string() || found->get<std::string>().empty()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

Updater::Updater(IWebRequests& requests, std::string accountBaseUrl, QObject* parent)
    : IUpdater(parent), requests_(requests), accountBaseUrl_(std::move(accountBaseUrl)) {}

void Updater::checkUpdate(std::string_view appVersion) {
    WebRequest request;
    request.url = fmt::format("{}/v1/solvane/update/{}", accountBaseUrl_, appVersion);
    spdlog::info("On Get Updater Handler - Requesting to: {}", request.url);
    WebReply reply;
    try {
        reply = requests_.get(request);
    } catch (const std::exception& error) {
        spdlog::error("Update check failed: {}", error.what());
        emit updateCantBeChecked(kCantCheckMessage);
        return;
    }
    if (!reply.isSuccess) {
        spdlog::debug("Error onGetUpdaterMessage: {}", replyText(reply));
        emit updateCantBeChecked(kCantCheckMessage);
        return;
    }
    spdlog::debug("Got Update: {}", replyText(reply));
    const auto version = textMember(reply.body, "appVersion");
    const auto download = textMember(reply.body, kDownloadKey);
    const auto newer = version ? isVersionNewer(appVersion, *version) : std::nullopt;
    // The address is required only for a newer version: running 0.4.96, a reply of 0.4.95 without
    // one still means no update, while 0.5 without one is a failed check. This test is also what
    // guarantees that download holds a value where it is dereferenced below.
    if (!newer || (*newer && !download)) {
        spdlog::error("Update reply unreadable: {}", replyText(reply));
        emit updateCantBeChecked(kCantCheckMessage);
        return;
    }
    spdlog::debug("Got Update: is update available? -> {}", *newer);
    if (*newer) {
        emit updateAvailable(QString::fromStdString(*download));
    } else {
        emit updateNotAvailable();
    }
}

}  // namespace kestrane
