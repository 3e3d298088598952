/*
 * Shapes and routes the JSON messages of the import services. Front-end messages are wrapped in a
 * rendeval message, while those for the content agent go out as plain JSON on the Commands
 * channel.
 */
#include "kestrane/services/custom/ServiceMessages.hpp"

#include "kestrane/bus/Channel.hpp"
#include "kestrane/rendeval/Message.hpp"
#include "kestrane/services/busclient/IBusService.hpp"

#include <QUuid>

#include <spdlog/spdlog.h>

namespace kestrane {

void sendToFrontEnd(IBusService& bus, nlohmann::json message) { bus.onSendToRendeval(rendeval::Message(std::move(message))); }

void sendToContentAgent(IBusService& bus, nlohmann::json message) {
    bus.sendMessage(std::move(message), agents::bus::toNumber(agents::bus::Channel::Commands));
}

nlohmann::json errorReply(const std::string& type, const std::string& description) {
    // The double braces matter: {{"description", x}} makes an object, where single braces would
    // make an array of two texts.
    return {{"type", type}, {"error", {{"description", description}}}};
}

std::string temporaryName(const std::string& prefix) {
    // QUuid puts braces around its text by default, which would end up in file names.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

void logImageConversion(const std::filesystem::path& input, const std::filesystem::path& output) {
    spdlog::debug("Converting image file to {}:\ninput:  {}\noutput: {}", ".webp", input.generic_string(),
                  output.generic_string());
}

}  // namespace kestrane
