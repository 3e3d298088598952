/*
 * Tells the front end how actions that depend on the system turned out: keyboard access,
 * microphone access, window state and registering the microphone with Discord. Each answer is a
 * message with a "type" and mostly an "object", handed to send_. For Discord, onSetDiscordDevice
 * goes through the local ports in order, and discordAnswersOn posts the device description to each
 * until one gives an HTTP answer.
 */
#include "kestrane/desktop/AppActionReplies.hpp"

#include "kestrane/json/Json.hpp"
#include "kestrane/services/actions/WebPages.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/input/IInputListener.hpp"

#include "kestrane/https/CurlRequest.hpp"

#include <spdlog/spdlog.h>

#include <string>

namespace kestrane {

namespace {

using nlohmann::json;

// Our application at Discord, and the request's fixed nonce.
constexpr std::string_view kDiscordClientId = "1187253640917385216";
constexpr std::string_view kDiscordNonce = "3f6c2a8e-5b1d-4c7e-9a0f-8d2e6b4c1a57";
constexpr std::uint16_t kFirstDiscordPort = 6463;
constexpr std::uint16_t kLastDiscordPort = 6473;
// Discord's answer is a short JSON document, which nothing reads.
constexpr std::size_t kDiscordReplyLimit = 64 * 1024;

std::string certifiedDevicesRequest() {
    const std::string home(webpages::kHomePage);
    // The ordered variant writes the keys in the order they are set here; plain json would sort
    // them.
    nlohmann::ordered_json device;
    device["type"] = "audioinput";
    device["id"] = "Kestrane Microphone";
    device["vendor"] = {{"name", "Kestrane"}, {"url", home}};
    device["model"] = {{"name", "Microphone"}, {"url", home}};
    device["related"] = nlohmann::ordered_json::array();
    device["echo_cancellation"] = true;
    device["noise_suppression"] = false;
    device["automatic_gain_control"] = true;
    device["hardware_mute"] = true;
    nlohmann::ordered_json request;
    request["nonce"] = kDiscordNonce;
    request["cmd"] = "SET_CERTIFIED_DEVICES";
    // array() spells out that "devices" is a list holding one device. With bare braces the library
    // would decide by itself between an array and an object.
    request["args"] = {{"devices", nlohmann::ordered_json::array({device})}};
    return request.dump();
}

rendeval::Message reply(std::string_view type, json object) {
    return rendeval::Message(json{{"type", type}, {"object", std::move(object)}});
}

}  // namespace

// Both ends belong to the range, so 6463 to 6473 makes eleven ports, tried from the lowest up.
AppActionReplies::Discord AppActionReplies::discordClient() {
    Discord discord;
    for (std::uint16_t port = kFirstDiscordPort; port <= kLastDiscordPort; ++port)
        discord.ports.push_back(port);
    return discord;
}

AppActionReplies::AppActionReplies(Send send, const IBusService& bus, IInputListener& keyboard, Discord discord)
    : send_(std::move(send)), bus_(bus), keyboard_(keyboard), discord_(std::move(discord)) {}

// A granted permission starts the listener only when key binds are enabled. The answer then
// depends on whether the listener runs, not on the status: when it listens nothing is sent,
// otherwise the front end is told that access is off, even after a status of true.
void AppActionReplies::onAccessibilityAuthStatus(bool status) {
    if (status && bus_.isKeyBindsEnabled())
        keyboard_.start();
    // A desktop the listener cannot hear (no X11) is told to the front end like a refused permission.
    if (keyboard_.isListening())
        return;
    send_(reply("GetAccessibilityAuthStatus", {{"enabled", false}}));
}

void AppActionReplies::onMicrophoneAuthStatus(std::string_view status) {
    send_(reply("GetMicrophoneAuthStatus", {{"type", status}}));
}

void AppActionReplies::onWindowsMaximizeStatusChanged(bool isMaximized) {
    send_(reply("WindowsMaximizeStatusChanged", {{"isMaximized", isMaximized}}));
}

// Sends exactly one message per call, for the first port that answers or after the last one has
// failed. The ports are asked one after another on the caller's thread, so ports that stay silent
// add up their timeouts.
void AppActionReplies::onSetDiscordDevice() {
    for (const std::uint16_t port : discord_.ports) {
        spdlog::debug("Checking Discord port {}", port);
        if (discordAnswersOn(port)) {
            spdlog::debug("Connection to Discord port {} successful", port);
            // json::object() writes {}, where a default json value would write null.
            send_(reply("SetDiscordCertifiedDevice", json::object()));
            return;
        }
    }
    spdlog::error("Unable to contact Discord");
    // Built by hand because reply() always adds an "object", while a failure carries an "error" in
    // its place.
    send_(rendeval::Message(
        json{{"type", "SetDiscordCertifiedDevice"},
             {"error", {{"description", "Unable to contact Discord, make sure that Discord app is running"}}}}));
}

// What failed is logged: a port nothing listens on is what every port but Discord's gives.
bool AppActionReplies::discordAnswersOn(std::uint16_t port) const {
    // An exception while preparing or sending the request counts as no answer, so the search goes
    // on with the next port.
    try {
        https::CurlRequest request(https::Method::kPost, https::LoopbackPort{port},
                                   "/rpc?v=1&client_id=" + std::string(kDiscordClientId));
        request.addHeader("Content-Type: application/json");
        request.setTimeouts(discord_.timeoutMs, discord_.timeoutMs);
        const std::string body = certifiedDevicesRequest();
        request.setBody(body);
        request.collectBody(kDiscordReplyLimit);
        // Any HTTP answer is Discord's: what it says of the devices is its own affair.
        const auto result = request.perform();
        if (result.code == CURLE_OK)
            return true;
        // A refused connection is the ordinary case and is logged for debugging only; any other
        // failure is worth a warning.
        if (result.code == CURLE_COULDNT_CONNECT)
            spdlog::debug("Nothing listens on Discord port {}", port);
        else
            spdlog::warn("Discord port {} took the connection but did not answer: {}", port,
                         curl_easy_strerror(result.code));
    } catch (const std::exception& error) {
        spdlog::error("Discord port {} cannot be asked: {}", port, error.what());
    }
    return false;
}

}  // namespace kestrane
