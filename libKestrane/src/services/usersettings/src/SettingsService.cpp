/*
 * Turns front-end messages about the use case, settings and key binds into REST requests for the
 * signed-in user, and the answers into front-end replies or Qt signals. A message enters through
 * processMessage and is dispatched by type to a handler, which builds its address with userPath
 * and hands two completions to send. Without a user no request goes out: saves and the removal are
 * answered with a 401 status at once, loads stay silent. Use case and settings are answered
 * through notifyFrontEnd, key binds through signals of their own. A 401 from the server is also
 * passed to the token provider.
 */
#include "kestrane/services/usersettings/SettingsService.hpp"

#include "kestrane/services/rest/PathSegment.hpp"
#include "kestrane/services/rest/RestResponseBuilder.hpp"

#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

using nlohmann::json;

// Goes out with all three key-bind requests: as a query parameter on the load, as a body field on
// the save and the removal.
constexpr std::string_view kKeyBindsPlatform = "mac";
constexpr const char* kJsonContent = "application/json; charset=utf-8";

// What a save is answered with when it could not be sent: nobody is signed in.
RestResponse notSignedIn() { return {{{"error", "Not signed in"}}, false, 401, 0}; }

// Returns a reference into the message, so the result is valid only while the message lives. A
// missing "object" or "settings" throws from at(), a value of another type from the check below.
const json& settingsOf(const json& message) {
    const json& object = message.at("object");
    const json& settings = object.at("settings");
    if (!settings.is_object()) {
        throw std::invalid_argument("saveUserSettings: \"object\".\"settings\" must be a JSON object");
    }
    return settings;
}

}  // namespace

// The table maps message types to handlers; GetUserKeyBinds and GetUserKeybinds are two spellings
// of one load and share a handler. The lambdas capture this, so the table must not be used after
// the service is gone.
SettingsService::SettingsService(agents::auth::IAuthTokenProvider& tokens, IRestClient& restClient, std::string baseUrl,
                                 std::string deviceId, QObject* parent)
    : ISettingsService(parent),
      tokens_(tokens),
      restClient_(restClient),
      baseUrl_(std::move(baseUrl)),
      deviceId_(std::move(deviceId)),
      handlers_("SettingsService",
                {{"SaveUserUseCase", [this](const json& message) { executeSaveUserUseCaseHandler(message); }},
                 {"getUserSettings", [this](const json& message) { executeGetUserSettingsHandler(message); }},
                 {"saveUserSettings", [this](const json& message) { executeSaveUserSettingsHandler(message); }},
                 {"GetUserKeyBinds", [this](const json& message) { executeGetUserKeyBindsHandler(message); }},
                 {"GetUserKeybinds", [this](const json& message) { executeGetUserKeyBindsHandler(message); }},
                 {"SaveUserKeyBind", [this](const json& message) { executeSaveUserKeyBindsHandler(message); }},
                 {"RemoveUserKeyBind", [this](const json& message) { executeRemoveUserKeyBindHandler(message); }}}),
      gate_(this, "SettingsService::onResponse") {}

// The completions given to send capture this and are wrapped by the gate, so it is closed here,
// before the first member is destroyed.
SettingsService::~SettingsService() { gate_.close(); }

void SettingsService::processMessage(const std::string& messageType, const json& payload) {
    handlers_.dispatch(messageType, payload);
}

// Fills the ":{}" marks of the pattern: the first with the user id, a second with extra, both
// through pathSegment. For user-1 and the use case "stream ing" the path ends in
// users/user-1/profiles/stream%20ing/. The pattern must hold at least one mark, or replace gets
// npos and throws std::out_of_range. An empty user id gives nullopt, which the handlers treat as
// nobody signed in.
std::optional<std::string> SettingsService::userPath(std::string_view operation, const std::string& pattern,
                                                     std::string_view extra) const {
    const std::string userId = tokens_.userId();
    if (userId.empty()) {
        spdlog::error("[SettingsService::{}]: Unauthorized error before actual authorization", operation);
        return std::nullopt;
    }
    std::string path = baseUrl_ + "/v1/" + pattern;
    path.replace(path.find(":{}"), 3, rest::pathSegment(userId));
    // A pattern with one mark, such as the settings one, leaves extra unused.
    if (const std::size_t second = path.find(":{}"); second != std::string::npos) {
        path.replace(second, 3, rest::pathSegment(extra));
    }
    return path;
}

// Reads the authorization anew for each request, so a token renewed between two calls is used by
// the later one.
void SettingsService::send(Verb verb, RestRequest request, Completion onSuccess, Completion onError) {
    request.authorization = tokens_.authorization();
    request.headers["Authorization"] = request.authorization;
    // A load has no body and so no content type. The use case save has no body either but, being a
    // PUT, still gets the header.
    if (verb != Verb::kGet) {
        request.headers["Content-Type"] = kJsonContent;
    }
    // Both outcomes are wrapped before the client sees them, so that a late answer has to pass the
    // gate that the destructor closes.
    const RestCallback success = gate_.wrap(std::move(onSuccess));
    const RestCallback error = gate_.wrap(std::move(onError));
    switch (verb) {
        case Verb::kGet: restClient_.get(request, success, error, true); break;
        case Verb::kPut: restClient_.put(request, success, error, true); break;
        case Verb::kDelete: restClient_.remove(request, success, error, true); break;
    }
}

// Gives true only for status 401, after telling the token provider. It does not answer the front
// end: the loads return on true and stay unanswered, while the saves and the removal answer
// whatever it gives.
bool SettingsService::handleUnauthorized(const RestResponse& response, std::string_view operation) {
    if (response.statusCode != 401) {
        return false;
    }
    spdlog::debug("[SettingsService::{}]: 401 error", operation);
    tokens_.onUnauthorized();
    return true;
}

void SettingsService::executeSaveUserUseCaseHandler(const json& message) {
    spdlog::debug("executeSaveUserUseCaseHandler");
    // Throws when "useCase" is missing or is no string, for instance the number 3, and so ends the
    // handler before the sign-in check and the request.
    const std::string useCase = message.at("object").at("useCase").get<std::string>();
    const std::optional<std::string> url =
        userPath("executeSaveUserUseCaseHandler", "solvane/settings/users/:{}/profiles/:{}/", useCase);
    if (!url) {
        replyStatus("SaveUserUseCase", notSignedIn());
        return;
    }
    // A refused save is answered as failed: the front end must not take it for done.
    const auto onError = [this](const RestResponse& response) {
        handleUnauthorized(response, "executeSaveUserUseCaseHandler");
        replyStatus("SaveUserUseCase", response);
    };
    send(Verb::kPut, RestRequest(*url), [this](const RestResponse& response) { sendReply("SaveUserUseCase", response.body); },
         onError);
}

// The message is ignored: the user comes from the token provider, so a "userId" sent along has no
// effect.
void SettingsService::executeGetUserSettingsHandler(const json&) {
    spdlog::debug("executeGetUserSettingsHandler");
    const std::optional<std::string> url = userPath("executeGetUserSettingsHandler", "solvane/settings/:{}/");
    if (!url) {
        return;
    }
    const auto onError = [this](const RestResponse& response) {
        // A 401 ends here without a reply; another failure, such as a 500, is answered with its
        // status.
        if (handleUnauthorized(response, "executeGetUserSettingsHandler")) return;
        spdlog::debug("[onError {}]: {}", "executeGetUserSettingsHandler", rest::restResponseToJson(response, 4));
        replyStatus("getUserSettings", response);
    };
    send(Verb::kGet, RestRequest(*url, {{"deviceId", deviceId_}}),
         [this](const RestResponse& response) { sendUserSettingsReply(response.body); }, onError);
}

void SettingsService::executeSaveUserSettingsHandler(const json& message) {
    spdlog::debug("executeSaveUserSettingsHandler");
    const json& settings = settingsOf(message);
    // Comes before the sign-in check and the request, so local listeners take the new settings
    // even when the save fails later. A start-up flag that is no boolean throws here, and then
    // nothing is sent.
    emitSettingsSignals(settings);
    const std::optional<std::string> url = userPath("executeSaveUserSettingsHandler", "solvane/settings/:{}/");
    if (!url) {
        replyStatus("saveUserSettings", notSignedIn());
        return;
    }
    const json body{{"deviceId", deviceId_}, {"deviceSettings", settings}};
    const auto onError = [this](const RestResponse& response) {
        // handleUnauthorized logs a 401 itself, so only other failures are logged in full. The
        // reply below goes out in both cases.
        if (!handleUnauthorized(response, "executeSaveUserSettingsHandler")) {
            spdlog::debug("[onError {}]: {}", "executeSaveUserSettingsHandler", rest::restResponseToJson(response, 4));
        }
        replyStatus("saveUserSettings", response);
    };
    send(Verb::kPut, RestRequest(*url, body.dump(), {}, {}),
         [this](const RestResponse& response) { sendReply("saveUserSettings", response.body); }, onError);
}

void SettingsService::executeGetUserKeyBindsHandler(const json&) {
    spdlog::debug("executeGetUserKeyBindsHandler");
    const std::optional<std::string> url =
        userPath("executeGetUserKeyBindsHandler", "solvane/settings/users/:{}/key-binds/");
    if (!url) {
        return;
    }
    const auto onError = [this](const RestResponse& response) {
        if (handleUnauthorized(response, "executeGetUserKeyBindsHandler")) return;
        spdlog::debug("onErrorCallback executeGetUserKeyBindsHandler: {}", rest::restResponseToJson(response, 4));
        // A failed load still emits the signal. A 404, a null body or an empty one gives {}, and
        // other failures pass their body on: a 500 with {"description": "down"} gives that object.
        const bool emptyBody = response.body.is_null() || response.body.empty();
        emit getUserPersistedKeyBinds(response.statusCode != 404 && !emptyBody ? response.body : json::object());
    };
    send(Verb::kGet, RestRequest(*url, {{"platform", std::string(kKeyBindsPlatform)}}),
         [this](const RestResponse& response) { emit getUserPersistedKeyBinds(response.body); }, onError);
}

void SettingsService::executeSaveUserKeyBindsHandler(const json& message) {
    spdlog::debug("executeSaveUserKeyBindsHandler");
    // The key bind is nested under "keyBind" whatever its JSON type is; only a missing "object"
    // throws, before the sign-in check.
    const json body{{"keyBind", message.at("object")}, {"platform", kKeyBindsPlatform}};
    const std::optional<std::string> url =
        userPath("executeSaveUserKeyBindsHandler", "solvane/settings/users/:{}/key-binds/");
    if (!url) {
        emit saveUserKeyBindConfirmation(rest::restResponseStatusToJson(notSignedIn()));
        return;
    }
    // One completion serves success and failure, as the status in the signal tells them apart.
    const Completion confirm = confirmation("executeSaveUserKeyBindsHandler", &SettingsService::saveUserKeyBindConfirmation);
    send(Verb::kPut, RestRequest(*url, body.dump(), {}, {}), confirm, confirm);
}

void SettingsService::executeRemoveUserKeyBindHandler(const json& message) {
    spdlog::debug("executeRemoveUserKeyBindHandler");
    // A copy, because the platform is written into it. Unlike in the save, the fields stay at the
    // top level: {"action": ...} becomes {"action": ..., "platform": "mac"}.
    json body = message.at("object");
    // Needed before the platform is set: operator[] would silently turn a null into an object.
    if (!body.is_object()) {
        throw std::invalid_argument("RemoveUserKeyBind: \"object\" must be a JSON object");
    }
    body["platform"] = kKeyBindsPlatform;
    const std::optional<std::string> url =
        userPath("executeRemoveUserKeyBindHandler", "solvane/settings/users/:{}/key-binds/");
    if (!url) {
        emit removeUserKeyBindConfirmation(rest::restResponseStatusToJson(notSignedIn()));
        return;
    }
    const Completion confirm =
        confirmation("executeRemoveUserKeyBindHandler", &SettingsService::removeUserKeyBindConfirmation);
    send(Verb::kDelete, RestRequest(*url, body.dump(), {}, {}), confirm, confirm);
}

// The signal is a member pointer, so the save and the removal share this code. The completion
// keeps operation as a view until the answer comes, so it must refer to text that lives that long,
// as the callers' string literals do.
SettingsService::Completion SettingsService::confirmation(std::string_view operation, Confirmation signal) {
    // Every outcome is confirmed, a refusal included: the key-binds service tells the user it was not saved.
    return [this, operation, signal](const RestResponse& response) {
        if (!handleUnauthorized(response, operation) && !response.isSuccess) {
            spdlog::debug("onErrorCallback {}: {}", operation, rest::restResponseToJson(response, 4));
        }
        emit(this->*signal)(rest::restResponseStatusToJson(response));
    };
}

// Signals only the flags that are present, then the whole settings: {"startInSystrayState": true}
// gives two signals. A flag that is no boolean throws at its turn, so earlier signals have gone
// out by then and userSettingsUpdated has not.
void SettingsService::emitSettingsSignals(const json& settings) {
    if (settings.contains("startupToggleState")) {
        emit startOnLoginChanged(settings.at("startupToggleState").get<bool>());
    }
    if (settings.contains("startInSystrayState")) {
        emit startInSystrayChanged(settings.at("startInSystrayState").get<bool>());
    }
    emit userSettingsUpdated(settings);
}

// Answers with the status form of the response, which holds isSuccess and statusCode beside the
// body, so that the front end can tell a failure from the plain reply of sendReply.
void SettingsService::replyStatus(const std::string& type, const RestResponse& response) {
    emit notifyFrontEnd(rendeval::Message(json{{"type", type}, {"object", rest::restResponseStatusToJson(response)}}));
}

// Adds "object" only for a non-empty JSON object. A save answered with an empty 204 becomes
// {"type": "saveUserSettings"} alone; an array or a text is dropped as well.
void SettingsService::sendReply(const std::string& type, const json& body) {
    json reply{{"type", type}};
    if (body.is_object() && !body.empty()) {
        reply["object"] = body;
    }
    emit notifyFrontEnd(rendeval::Message(std::move(reply)));
}

// Completes a loaded body so that the reply has a "settings" object with both start-up flags. An
// empty answer gives startupToggleState true and startInSystrayState false; a flag the server sent
// is kept, and other fields pass through.
void SettingsService::sendUserSettingsReply(const json& body) {
    json object = body.is_object() ? body : json::object();
    if (!object.contains("settings") || !object["settings"].is_object()) {
        object["settings"] = json::object();
    }
    // A reference into object, so the defaults set below reach the reply; object may be moved only
    // after the last use of settings.
    json& settings = object["settings"];
    if (!settings.contains("startupToggleState")) settings["startupToggleState"] = true;
    if (!settings.contains("startInSystrayState")) settings["startInSystrayState"] = false;
    // The local start-up preferences follow the user's settings wherever they arrive from.
    try {
        emitSettingsSignals(settings);
    } catch (const json::type_error& error) {
        // A bad flag stops the signals but not the reply, which carries the value as received. In
        // a save the same error leaves the handler and stops the request.
        spdlog::error("[SettingsService::executeGetUserSettingsHandler]: the settings' start-up flags are no "
                      "booleans: {}", error.what());
    }
    emit notifyFrontEnd(rendeval::Message(json{{"type", "getUserSettings"}, {"object", std::move(object)}}));
}

}  // namespace kestrane
