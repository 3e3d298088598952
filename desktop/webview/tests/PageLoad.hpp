/*
 * Turns the engine's asynchronous page loads and scripts into calls that wait, by running the
 * event loop until a callback has filled in the result.
 */
#pragma once

#include "WebEngineTestApp.hpp"

#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <optional>

namespace kestrane::webtest {

// How one load of a page ended, as the web engine reports it.
struct LoadOutcome {
    QWebEngineLoadingInfo::LoadStatus status = QWebEngineLoadingInfo::LoadStartedStatus;
    int errorCode = 0;
};

inline std::optional<LoadOutcome> loadAndWait(QWebEnginePage& page, const QWebEngineHttpRequest& request) {
    std::optional<LoadOutcome> outcome;
    // Connected before load() so that no end of the load can be missed. The start report is
    // skipped because it would end the wait at once.
    const auto connection = QObject::connect(&page, &QWebEnginePage::loadingChanged,
                                             [&](const QWebEngineLoadingInfo& info) {
                                                 if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                                     outcome = LoadOutcome{info.status(), info.errorCode()};
                                             });
    page.load(request);
    processEventsUntil([&] { return outcome.has_value(); });
    // The lambda refers to a local variable, so it must not outlive this call. After a timeout the
    // outcome is still empty.
    QObject::disconnect(connection);
    return outcome;
}

// The result of a script in the page, as text.
inline QString evaluate(QWebEnginePage& page, const QString& script) {
    std::optional<QString> result;
    page.runJavaScript(script, [&](const QVariant& value) { result = value.toString(); });
    processEventsUntil([&] { return result.has_value(); });
    return result.value_or(QStringLiteral("<no result>"));
}

}  // namespace kestrane::webtest
