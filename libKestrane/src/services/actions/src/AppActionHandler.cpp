/*
 * Turns messages from the front end into signals for the rest of the desktop program and sends
 * some of the answers. The constructor builds a table keyed by message type; processMessage hands
 * each message to it, and the matching entry emits a signal directly or calls a member function.
 * Those members read the payload fields they need before they emit, so a malformed payload throws
 * with no request signalled. Answers leave through notifyFrontEnd as a "type" with an "object", or
 * with an "error" when no sound settings opened.
 */
#include "kestrane/services/actions/AppActionHandler.hpp"

#include "kestrane/services/actions/WebPages.hpp"
#include "kestrane/services/busclient/PayloadFields.hpp"
#include "kestrane/services/errors/BaseException.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane {

using nlohmann::json;

namespace {

// Linux has no system page for the microphone's privacy settings that an address opens: the desktop's own
// sound settings stand in where one is installed, else the front end is told so instead of getting nothing.
constexpr std::int32_t kNotAvailableOnThisSystem = 1;
// Sent to the front end as the error's description. The tests compare the complete message, so a
// new wording has to be changed there too.
constexpr std::string_view kNoMicrophoneSettings = "No sound settings program is installed on this system";

// The length is passed along because a string_view need not end in a null character. Tolerant
// parsing accepts small mistakes such as a space in the path. The scheme is not looked at here, so
// text from the front end has to go through webPageUrl instead.
QUrl tolerantUrl(std::string_view address) {
    return QUrl(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::TolerantMode);
}

// The front end may hand any text; only web pages go to the desktop's default handler, which would
// otherwise open local files or start the handler of any scheme.
QUrl webPageUrl(const std::string& address) {
    QUrl url = tolerantUrl(address);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw std::invalid_argument(fmt::format("Refusing to open '{}': only http and https addresses are opened",
                                                address));
    return url;
}

}  // namespace

// The second place stays empty, which openMicrophoneSettings takes to mean that no sound settings
// program can be started.
AppActionHandler::Places AppActionHandler::builtInPlaces() {
    return {[] { return fmt::format("{}{}", webpages::kAccountRoot, webpages::kLoginFragment); }, {}};
}

// The table's entries keep this handler's pointer, so they are valid only as long as the handler
// itself. Building the table calls none of them.
AppActionHandler::AppActionHandler(SupportUrlBuilder buildSupportUrl, Places places, QObject* parent)
    : IAppActionHandler(parent),
      buildSupportUrl_(std::move(buildSupportUrl)),
      places_(std::move(places)),
      actions_(buildActionTable()) {}

void AppActionHandler::processMessage(const std::string& messageType, const json& payload) {
    actions_.dispatch(messageType, payload);
}

// Types match exactly, including case, which is why both spellings "GetUserKeyBinds" and
// "GetUserKeybinds" have an entry for the same signal. Entries made by the two helpers below send
// no reply from here.
BusClientHandlers AppActionHandler::buildActionTable() {
    using Signal = void (IAppActionHandler::*)();
    using PayloadSignal = void (IAppActionHandler::*)(json);
    // The inner lambda copies the signal pointer, because this helper and its argument are gone by
    // the time a message arrives.
    const auto signalOnly = [this](Signal signal) { return [this, signal](const json&) { (this->*signal)(); }; };
    // The payload is forwarded whole and unchecked, so its shape is for the signal's receivers to
    // verify.
    const auto withPayload = [this](PayloadSignal signal) {
        return [this, signal](const json& payload) { (this->*signal)(payload); };
    };
    return BusClientHandlers(
        "AppActionHandler",
        {
            {"openLoginURL", [this](const json&) { openLoginUrl(); }},
            {"OpenSupportURL", [this](const json&) { openSupportUrl(); }},
            {"OpenMicrophoneSettings", [this](const json&) { openMicrophoneSettings(); }},
            {"SetDiscordCertifiedDevice", signalOnly(&IAppActionHandler::setDiscordDevice)},
            {"openURL", [this](const json& payload) { openUrl(payload); }},
            {"setMainWindowSize", [this](const json& payload) { setMainWindowSize(payload); }},
            {"addNewUserSound", withPayload(&IAppActionHandler::addNewUserSoundRequest)},
            {"UpdateCustomSound", [this](const json& payload) { updateCustomSound(payload); }},
            {"DeleteCustomSound", [this](const json& payload) { deleteCustomSound(payload); }},
            {"AddCustomSoundImage", signalOnly(&IAppActionHandler::addCustomSoundImageRequest)},
            {"GetMicrophoneAuthStatus", signalOnly(&IAppActionHandler::getMicrophoneAuthStatus)},
            {"SetDefaultMicrophone", signalOnly(&IAppActionHandler::setDefaultMicrophone)},
            {"GetOriginalDefaultMicrophone", signalOnly(&IAppActionHandler::getOriginalDefaultMicrophone)},
            {"KeybindStartEditing", withPayload(&IAppActionHandler::keybindStartEditing)},
            {"KeybindStopEditing", signalOnly(&IAppActionHandler::keybindStopEditing)},
            {"GetUserKeyBinds", signalOnly(&IAppActionHandler::getUserKeyBinds)},
            {"GetUserKeybinds", signalOnly(&IAppActionHandler::getUserKeyBinds)},
            {"RemoveUserKeyBind", withPayload(&IAppActionHandler::removeUserKeyBind)},
            {"SetKeybindEnabled", [this](const json& payload) { handleSetKeybindEnabled(payload); }},
            {"AddCustomVoiceImage", signalOnly(&IAppActionHandler::addCustomVoiceImageRequest)},
            {"AddCustomCollectionImage", withPayload(&IAppActionHandler::addCustomCollectionImageRequest)},
        });
}

// The reply says that the request was signalled, not that a page opened. The page is asked for at
// each login, and the message's payload has no part in it.
void AppActionHandler::openLoginUrl() {
    emit openUrlRequest(tolerantUrl(places_.signInPage()));
    reply("openLoginURL");
}

void AppActionHandler::openSupportUrl() {
    emit openUrlRequest(tolerantUrl(buildSupportUrl_("ui")));
    reply("OpenSupportURL");
}

void AppActionHandler::openMicrophoneSettings() {
    // The first test guards the second: calling an empty std::function throws
    // std::bad_function_call. A missing program and one that fails to start give the same error
    // below.
    if (places_.openSoundSettings && places_.openSoundSettings()) {
        reply("OpenMicrophoneSettings");
        return;
    }
    // Built by hand because reply() puts its body under "object", while a failure carries "error"
    // in that place.
    emit notifyFrontEnd(rendeval::Message(
        json{{"type", "OpenMicrophoneSettings"},
             {"error", {{"code", kNotAvailableOnThisSystem}, {"description", kNoMicrophoneSettings}}}}));
}

// The address is read and checked before the emit, so a missing, non-text or refused one throws
// with neither signal nor reply sent.
void AppActionHandler::openUrl(const json& payload) {
    emit openUrlRequest(webPageUrl(payload::text(payload, "url")));
    reply("openURL");
}

// Both numbers are converted before the emit, so a bad height cannot let a lone width through.
// Fractions are cut off and booleans count as numbers: 800.9 and true give 800 and 1.
void AppActionHandler::setMainWindowSize(const json& payload) {
    const auto width = payload::int32(payload, "width");
    const auto height = payload::int32(payload, "height");
    emit mainWindowSizeChanged(width, height);
    reply("setMainWindowSize");
}

// An absent field, or a payload that is no object, becomes empty text, so receivers must expect
// empty strings. A field of another type throws before anything is emitted.
void AppActionHandler::updateCustomSound(const json& payload) {
    auto code = payload::textIfPresent(payload, "code");
    auto id = payload::textIfPresent(payload, "id");
    auto name = payload::textIfPresent(payload, "name");
    auto description = payload::textIfPresent(payload, "description");
    auto tempImageId = payload::textIfPresent(payload, "tempImageId");
    emit updateCustomSoundRequest(std::move(code), std::move(id), std::move(name), std::move(description),
                                  std::move(tempImageId));
}

void AppActionHandler::deleteCustomSound(const json& payload) {
    emit deleteCustomSoundRequest(payload::textIfPresent(payload, "id"));
}

void AppActionHandler::handleSetKeybindEnabled(const json& payload) {
    // The order matters: operator[] on a const json object requires the key to exist, so
    // contains() has to come first. Only a real boolean passes; 1 and "true" do not.
    const bool wellFormed = payload.is_object() && payload.contains("enabled") && payload["enabled"].is_boolean();
    if (!wellFormed) {
        // The failure reply must precede the throw, or the front end would get no answer; the
        // exception then serves the log.
        reply("SetKeybindEnabled", {{"success", false}});
        throw except::MalformedMessageException(
            except::ErrorCode::MalformedBusMessage,
            fmt::format("{} - {}", "[handleSetKeybindEnabled]: Malformed message",
                        "'enabled' field is missing or not a boolean"));
    }
    const bool enabled = payload["enabled"].get<bool>();
    spdlog::info("[AppActionHandler]: KeyBinds Service is {}", enabled ? "enabled" : "disabled");
    emit setKeybindServiceEnabled(enabled);
    reply("SetKeybindEnabled", {{"success", true}});
}

void AppActionHandler::reply(std::string_view actionType, json body) {
    emit notifyFrontEnd(rendeval::Message(json{{"type", actionType}, {"object", std::move(body)}}));
}

}  // namespace kestrane
