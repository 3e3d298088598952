/*
 * Answers the web engine's requests for the custom schemes: resolveSchemeRequest decides, and the
 * job then either fails or gets an opened file as its reply. registerSchemes has to run before the
 * QApplication is created. Each job ends in exactly one fail or reply.
 */
#include "kestrane/webview/UrlSchemeHandler.hpp"

#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <spdlog/spdlog.h>

namespace kestrane {

void UrlSchemeHandler::registerSchemes() {
    for (const char* name : kSchemes) {
        // An unknown scheme comes back with an empty name, so calling this again does not register
        // a scheme twice.
        if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
}

UrlSchemeHandler::UrlSchemeHandler(ImageFolders folders, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), folders_(std::move(folders)), logger_(spdlog::default_logger()) {}

void UrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    logger_->debug("Custom scheme requested, url: '{}'", url.toDisplayString().toStdString());
    const auto answer = resolveSchemeRequest(job->requestMethod(), url, folders_);
    if (const auto* refusal = std::get_if<RefusedRequest>(&answer)) {
        logger_->error("{}", refusal->logLine);
        job->fail(refusal->reason == RefusedRequest::Reason::Invalid ? QWebEngineUrlRequestJob::UrlInvalid
                                                                      : QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    replyWithFile(job, std::get<ServedFile>(answer));
}

void UrlSchemeHandler::replyWithFile(QWebEngineUrlRequestJob* job, const ServedFile& file) {
    auto* body = new QFile(file.path);
    // The file may have gone or be unreadable since it was resolved. It is not yet tied to the job
    // at this point, so it is deleted by hand.
    if (!body->open(QIODevice::ReadOnly)) {
        logger_->error("Local file not found: '{}'", file.path.toStdString());
        delete body;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    logger_->debug("Request completed succesfully");
    // The engine reads the body on its own schedule; the file goes with the request.
    connect(job, &QObject::destroyed, body, &QObject::deleteLater);
    job->reply(file.mimeType, body);
}

}  // namespace kestrane
