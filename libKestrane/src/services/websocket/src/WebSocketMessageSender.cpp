/*
 * Sends JSON replies to one client through a guarded pointer, so a sender may outlive its socket;
 * sending then throws instead of touching a deleted object.
 */
#include "kestrane/services/websocket/WebSocketMessageSender.hpp"

#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::ws {

// The id is copied from the object name here, so getClientId still answers after the socket is
// gone. The socket must be named before a sender is made.
WebSocketMessageSender::WebSocketMessageSender(QWebSocket* socket) : clientId_(socket->objectName()), socket_(socket) {}

void WebSocketMessageSender::sendClientResponse(const nlohmann::json& response) {
    const std::string text = response.dump();
    if (socket_.isNull() || !socket_->isValid()) {
        spdlog::error("WebSocketMessageSender::sendClientResponse() The client connection is not available anymore -> {}",
                      redactedForLog(response));
        throw except::WebSocketMessageSenderException(
            except::ErrorCode::WebSocketNoConnection,
            "sendClientResponse() - The client connection is not available anymore.");
    }
    socket_->sendTextMessage(QString::fromStdString(text));
    socket_->flush();
    // Checked first so that the redacted copy is built only when it will be logged.
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("WebSocketMessageSender::sendClientResponse() -> {}", redactedForLog(response));
}

std::string WebSocketMessageSender::getClientId() { return clientId_.toStdString(); }

}  // namespace kestrane::ws
