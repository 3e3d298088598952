#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/Message.hpp"

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

namespace kestrane {

// Where the kinds of kestrane: links lead. Each target may be empty: that road is not there (yet).
struct DeepLinkTargets {
    std::function<void(const QString& loginCode)> startLogin;
    std::function<void()> raiseWindows;
    // False when no login service is there to tell.
    std::function<bool()> purchaseCompleted;
    std::function<void(rendeval::Message)> sendToFrontEnd;
    // A command for the agents; false when it could not be published.
    std::function<bool(nlohmann::json)> sendCommand;
};

// The link's text up to the first '?', '=' or '#': links carry login tokens and codes, which stay out of
// logs.
std::string redactedLink(const QString& linkText);

// Recognises a link by its marker word and hands its content on. Main thread only.
class DeepLinkRouter {
public:
    explicit DeepLinkRouter(DeepLinkTargets targets) : targets_(std::move(targets)) {}

    void handleUrl(const QUrl& url);

private:
    void importCustomVoice(const QString& linkText);

    DeepLinkTargets targets_;
};

}  // namespace kestrane
