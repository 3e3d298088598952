/*
 * Checks the action handler from the outside: each test feeds it messages and compares what it
 * emits and logs with exact expectations. ActionRecorder turns signals and front-end messages into
 * one ordered list of text lines, and DefaultLoggerLines collects the log. Two parameterised
 * tables hold the bulk of the cases, one for messages that succeed and one for malformed payloads;
 * single tests cover configured places, log wording and unlisted types. A recorder or log
 * collector has to exist before processMessage is called, since it sees only what happens
 * afterwards.
 */
#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Ends just before the redirect's value, so the argument the handler gives its support URL builder
// shows up at the end of the recorded address.
constexpr std::string_view kSupportAddress = "https://support.test/support/?v3user=V3user&redirect=";

// One overload is needed for each argument type the watched signals carry; a signal with a new
// type needs another here. QUrl's default toString() shows an encoded space as a plain one, which
// is why the expected openURL address contains "a b".
std::string describe(const QUrl& url) { return url.toString().toStdString(); }
std::string describe(const json& value) { return value.dump(); }
// The quotes make empty text visible, so five absent fields read as five "" in the expected line.
std::string describe(const std::string& text) { return '"' + text + '"'; }
std::string describe(int number) { return std::to_string(number); }
std::string describe(bool flag) { return flag ? "true" : "false"; }

// Every signal the handler emits and every message it sends the front end, in the order they happened.
class ActionRecorder {
public:
    // Connects to every signal of IAppActionHandler as well as the two message channels, so an
    // unexpected emission shows up as an extra line. A newly added signal must be added here or
    // the tests will not notice it. The connections hold this recorder's pointer, so the handler
    // must not emit watched signals once the recorder is gone.
    explicit ActionRecorder(AppActionHandler& handler) {
        watch(handler, &IAppActionHandler::addCustomSoundImageRequest, "addCustomSoundImageRequest");
        watch(handler, &IAppActionHandler::addNewUserSoundRequest, "addNewUserSoundRequest");
        watch(handler, &IAppActionHandler::deleteCustomSoundRequest, "deleteCustomSoundRequest");
        watch(handler, &IAppActionHandler::getMicrophoneAuthStatus, "getMicrophoneAuthStatus");
        watch(handler, &IAppActionHandler::getOriginalDefaultMicrophone, "getOriginalDefaultMicrophone");
        watch(handler, &IAppActionHandler::getUserKeyBinds, "getUserKeyBinds");
        watch(handler, &IAppActionHandler::keybindStartEditing, "keybindStartEditing");
        watch(handler, &IAppActionHandler::keybindStopEditing, "keybindStopEditing");
        watch(handler, &IAppActionHandler::mainWindowSizeChanged, "mainWindowSizeChanged");
        watch(handler, &IAppActionHandler::openUrlRequest, "openUrlRequest");
        watch(handler, &IAppActionHandler::removeUserKeyBind, "removeUserKeyBind");
        watch(handler, &IAppActionHandler::setDefaultMicrophone, "setDefaultMicrophone");
        watch(handler, &IAppActionHandler::setDiscordDevice, "setDiscordDevice");
        watch(handler, &IAppActionHandler::setKeybindServiceEnabled, "setKeybindServiceEnabled");
        watch(handler, &IAppActionHandler::updateCustomSoundRequest, "updateCustomSoundRequest");
        watch(handler, &IAppActionHandler::addCustomVoiceImageRequest, "addCustomVoiceImageRequest");
        watch(handler, &IAppActionHandler::addCustomCollectionImageRequest, "addCustomCollectionImageRequest");
        QObject::connect(&handler, &IBusClient::notifyFrontEnd, [this](const rendeval::Message& message) {
            // The message kind is part of the text, so a reply sent as another kind fails the
            // comparison.
            events.push_back(std::string("front end ") + std::string(rendeval::messageKindName(message.kind)) + " " +
                             message.payload.dump());
        });
        // No expected list has a "bus " line, so any message the handler sends to the bus fails
        // the test.
        QObject::connect(&handler, &IBusClient::notifyBus, [this](const std::string& type, const json&, std::uint32_t) {
            events.push_back("bus " + type);
        });
    }

    std::vector<std::string> events;

private:
    // The argument types are deduced from the signal pointer, so one template serves signals with
    // no, one or several arguments.
    template <class... Args>
    void watch(AppActionHandler& handler, void (IAppActionHandler::*signal)(Args...), std::string name) {
        // The name is copied because the connection outlives this call. With no receiver object
        // the lambda runs directly inside the emit, which keeps the events in the order of
        // emission.
        QObject::connect(&handler, signal, [this, name](const std::decay_t<Args>&... args) {
            std::string text = name + "(";
            // Empty for the first argument and ", " from then on, which gives
            // "mainWindowSizeChanged(1024, 700)". A signal without arguments skips the fold and
            // leaves just "name()".
            std::string separator;
            ((text += separator + describe(args), separator = ", "), ...);
            events.push_back(text + ")");
        });
    }
};

// A message and the complete, ordered list of events it must cause; an extra, missing or swapped
// event is a failure.
struct Action {
    std::string type;
    json payload;
    std::vector<std::string> events;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter in
// readable form.
void PrintTo(const Action& action, std::ostream* out) { *out << action.type << ' ' << action.payload.dump(); }

// Doubled braces are fmt's escape for single ones. The json library writes object keys in sorted
// order, so "object" stands before "type": reply("openURL") gives the line: front end AppMessage
// {"object":{},"type":"openURL"}.
std::string reply(std::string_view type, std::string_view body = "{}") {
    return fmt::format(R"(front end AppMessage {{"object":{},"type":"{}"}})", body, type);
}

// Leaves the places at their defaults, so the table below expects the built-in sign-in page and
// the missing sound settings error. The handler is constructed directly in the caller's variable,
// which matters because a QObject cannot be copied or moved.
AppActionHandler makeHandler() {
    return AppActionHandler([](std::string_view redirect) { return std::string(kSupportAddress) + std::string(redirect); });
}

class EveryAction : public ::testing::TestWithParam<Action> {};

// The places the program configures: its account service's sign-in page, and sound settings that start or
// are not installed.
TEST(ConfiguredPlaces, SignInOpensTheConfiguredPageAndSoundSettingsAnswerWhetherTheyOpened) {
    for (const bool installed : {true, false}) {
        // Made anew for each round. The handler's callback refers to it and to the loop variable,
        // and the handler, declared later, is destroyed before either.
        int started = 0;
        AppActionHandler handler([](std::string_view) { return std::string(kSupportAddress); },
                                 {[] { return std::string("https://127.0.0.1:4443/#/?action=solvane"); },
                                  [&] {
                                      ++started;
                                      return installed;
                                  }});
        ActionRecorder recorder(handler);
        // The login message gives two events, the signal and its reply, and the settings message
        // gives one, so the settings answer is at index 2.
        handler.processMessage("openLoginURL", json::object());
        handler.processMessage("OpenMicrophoneSettings", json::object());
        // Shows that the answer comes from a single start of the program, not from a separate
        // trial run followed by a real one.
        EXPECT_EQ(started, 1);
        // An assertion that stops the test, since the lines after it index into the list.
        ASSERT_EQ(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events[0], "openUrlRequest(https://127.0.0.1:4443/#/?action=solvane)");
        if (installed)
            EXPECT_EQ(recorder.events[2], reply("OpenMicrophoneSettings"));
        else
            EXPECT_THAT(recorder.events[2], ::testing::HasSubstr(R"("error":{"code":1,)"));
    }
}

// Runs once per row of the table below. Rows whose action has no reply list the signal alone, and
// the microphone settings row lists only the error message.
TEST_P(EveryAction, EmitsItsSignalThenSendsItsReply) {
    const auto& action = GetParam();
    auto handler = makeHandler();
    ActionRecorder recorder(handler);
    // The threshold is warn because the SetKeybindEnabled rows log an info line on success;
    // anything at warning or above fails the test.
    testing::DefaultLoggerLines log(spdlog::level::warn);
    handler.processMessage(action.type, action.payload);
    EXPECT_THAT(recorder.events, ElementsAreArray(action.events));
    EXPECT_THAT(log.lines(), IsEmpty());
}

// Serves actions that ignore their payload and those that pass it on whole. For the latter the
// expected text is this value's own dump, so any lost or altered field shows.
const json kAnything = {{"id", "s1"}, {"extra", [] { return json::array({1, 2}); }()}};

// Each type in the handler's table has at least one row. Further rows fix the lenient reading:
// 800.9 by true becomes a size of 800 by 1, and for "UpdateCustomSound" an empty object and an
// array both give five empty texts, while a null payload gives "DeleteCustomSound" an empty id.
INSTANTIATE_TEST_SUITE_P(
    TheActionList, EveryAction,
    ::testing::Values(
        Action{"openLoginURL", kAnything,
               {"openUrlRequest(https://account.kestrane.net/#/?action=solvane)", reply("openLoginURL")}},
        Action{"OpenSupportURL", kAnything,
               {"openUrlRequest(https://support.test/support/?v3user=V3user&redirect=ui)", reply("OpenSupportURL")}},
        Action{"OpenMicrophoneSettings", kAnything,
               {R"(front end AppMessage {"error":{"code":1,"description":"No sound settings program is )"
                R"(installed on this system"},"type":"OpenMicrophoneSettings"})"}},
        Action{"SetDiscordCertifiedDevice", kAnything, {"setDiscordDevice()"}},
        Action{"openURL", {{"url", "https://example.org/a b?q=1#top"}},
               {"openUrlRequest(https://example.org/a b?q=1#top)", reply("openURL")}},
        Action{"setMainWindowSize", {{"width", 1024}, {"height", 700}},
               {"mainWindowSizeChanged(1024, 700)", reply("setMainWindowSize")}},
        Action{"setMainWindowSize", {{"width", 800.9}, {"height", true}},
               {"mainWindowSizeChanged(800, 1)", reply("setMainWindowSize")}},
        Action{"addNewUserSound", kAnything, {"addNewUserSoundRequest(" + kAnything.dump() + ")"}},
        Action{"UpdateCustomSound",
               {{"code", "c"}, {"id", "i"}, {"name", "n"}, {"description", "d"}, {"tempImageId", "t"}},
               {R"(updateCustomSoundRequest("c", "i", "n", "d", "t"))"}},
        Action{"UpdateCustomSound", json::object(), {R"(updateCustomSoundRequest("", "", "", "", ""))"}},
        Action{"UpdateCustomSound", json::array(), {R"(updateCustomSoundRequest("", "", "", "", ""))"}},
        Action{"UpdateCustomSound", {{"name", "only"}}, {R"(updateCustomSoundRequest("", "", "only", "", ""))"}},
        Action{"DeleteCustomSound", {{"id", "s7"}}, {R"(deleteCustomSoundRequest("s7"))"}},
        Action{"DeleteCustomSound", json(), {R"(deleteCustomSoundRequest(""))"}},
        Action{"AddCustomSoundImage", kAnything, {"addCustomSoundImageRequest()"}},
        Action{"GetMicrophoneAuthStatus", kAnything, {"getMicrophoneAuthStatus()"}},
        Action{"SetDefaultMicrophone", kAnything, {"setDefaultMicrophone()"}},
        Action{"GetOriginalDefaultMicrophone", kAnything, {"getOriginalDefaultMicrophone()"}},
        Action{"KeybindStartEditing", {{"action", "playSound"}}, {R"(keybindStartEditing({"action":"playSound"}))"}},
        Action{"KeybindStopEditing", kAnything, {"keybindStopEditing()"}},
        Action{"GetUserKeyBinds", kAnything, {"getUserKeyBinds()"}},
        Action{"GetUserKeybinds", kAnything, {"getUserKeyBinds()"}},
        Action{"RemoveUserKeyBind", {{"action", "a1"}}, {R"(removeUserKeyBind({"action":"a1"}))"}},
        Action{"SetKeybindEnabled", {{"enabled", true}},
               {"setKeybindServiceEnabled(true)", reply("SetKeybindEnabled", R"({"success":true})")}},
        Action{"SetKeybindEnabled", {{"enabled", false}},
               {"setKeybindServiceEnabled(false)", reply("SetKeybindEnabled", R"({"success":true})")}},
        Action{"AddCustomVoiceImage", kAnything, {"addCustomVoiceImageRequest()"}},
        Action{"AddCustomCollectionImage", kAnything, {"addCustomCollectionImageRequest(" + kAnything.dump() + ")"}}));

// Pins the wording and level of the info line for both states. The collector keeps its default
// threshold here, since the table test ignores info lines.
TEST(AppActions, TheKeyBindSwitchIsLogged) {
    auto handler = makeHandler();
    testing::DefaultLoggerLines log;
    handler.processMessage("SetKeybindEnabled", {{"enabled", false}});
    handler.processMessage("SetKeybindEnabled", {{"enabled", true}});
    EXPECT_THAT(log.lines(), ElementsAre("info|[AppActionHandler]: KeyBinds Service is disabled",
                                         "info|[AppActionHandler]: KeyBinds Service is enabled"));
}

// A message whose payload must be refused, with the beginning of the report it leaves in the log.
struct Malformed {
    std::string type;
    json payload;
    std::vector<std::string> events;  // what the front end still receives
    std::string reportType;            // after "[AppActionHandler::processMessage(<type>)]: "
    std::string reportValue;           // the start of it
};

void PrintTo(const Malformed& bad, std::ostream* out) { *out << bad.type << ' ' << bad.payload.dump(); }

class MalformedAction : public ::testing::TestWithParam<Malformed> {};

// processMessage must not let the exception out. One failure leaves two log lines, a crash-report
// warning and an error, which differ in the separator before the value: ": " in the first and " -
// " in the second. Values are compared by their start, so a row may give just the telling part of
// a long message.
TEST_P(MalformedAction, EmitsNothingAndIsReportedOnce) {
    const auto& bad = GetParam();
    auto handler = makeHandler();
    ActionRecorder recorder(handler);
    testing::DefaultLoggerLines log;
    handler.processMessage(bad.type, bad.payload);
    // Usually an empty list. The SetKeybindEnabled rows expect the {"success":false} reply, but
    // still no signal.
    EXPECT_THAT(recorder.events, ElementsAreArray(bad.events));
    const std::string type = fmt::format("[AppActionHandler::processMessage({})]: {}", bad.type, bad.reportType);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2U) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines[0], StartsWith("warning|Crash-report event: " + type + ": " + bad.reportValue));
    EXPECT_THAT(lines[1], StartsWith("error|" + type + " - " + bad.reportValue));
}

// The json library's own wording; each row appends the name of the type that was found instead. A
// library release that words these errors differently would need both constants changed.
const std::string kNotText = "[json.exception.type_error.302] type must be string, but is ";
const std::string kNotNumber = "[json.exception.type_error.302] type must be number, but is ";

// A missing field is reported as null, so an empty object for "openURL" ends in "but is null",
// while a payload that is itself a string fails earlier, at the field lookup. The width 1e12
// exceeds the 32-bit maximum of 2147483647 and is refused, not truncated. The local file and the
// unknown scheme are well-formed addresses, so it is the scheme check that turns them away.
INSTANTIATE_TEST_SUITE_P(
    WrongPayloads, MalformedAction,
    ::testing::Values(
        Malformed{"openURL", {{"url", 5}}, {}, "Unhandled exception", kNotText + "number"},
        Malformed{"openURL", json::object(), {}, "Unhandled exception", kNotText + "null"},
        Malformed{"openURL", json("https://example.org"), {}, "Unhandled exception",
                  "[json.exception.type_error.304] cannot use at() with string"},
        Malformed{"openURL", {{"url", "file:///etc/passwd"}}, {}, "Unhandled exception",
                  "Refusing to open 'file:///etc/passwd': only http and https addresses are opened"},
        Malformed{"openURL", {{"url", "x-scheme-handler:run"}}, {}, "Unhandled exception",
                  "Refusing to open 'x-scheme-handler:run'"},
        Malformed{"setMainWindowSize", {{"width", "800"}, {"height", 600}}, {}, "Unhandled exception",
                  kNotNumber + "string"},
        Malformed{"setMainWindowSize", {{"width", 800}}, {}, "Unhandled exception", kNotNumber + "null"},
        Malformed{"setMainWindowSize", {{"width", 1e12}, {"height", 600}}, {}, "Unhandled exception",
                  "1000000000000.0 is outside the range of a 32-bit integer"},
        Malformed{"UpdateCustomSound", {{"id", "i"}, {"name", 3}}, {}, "Unhandled exception", kNotText + "number"},
        Malformed{"DeleteCustomSound", {{"id", json::array()}}, {}, "Unhandled exception", kNotText + "array"},
        Malformed{"SetKeybindEnabled", {{"enabled", "true"}}, {reply("SetKeybindEnabled", R"({"success":false})")},
                  "MalformedMessageException", "kestrane::except::MalformedMessageException:"},
        Malformed{"SetKeybindEnabled", {{"enabled", 1}}, {reply("SetKeybindEnabled", R"({"success":false})")},
                  "MalformedMessageException", "kestrane::except::MalformedMessageException:"},
        Malformed{"SetKeybindEnabled", json::array({true}), {reply("SetKeybindEnabled", R"({"success":false})")},
                  "MalformedMessageException", "kestrane::except::MalformedMessageException:"}));

// The table above checks just the start of this report, so this test pins its end: the error
// code's name, the function and the field at fault.
TEST(AppActions, TheMalformedKeyBindSwitchNamesItsFlag) {
    auto handler = makeHandler();
    testing::DefaultLoggerLines log;
    handler.processMessage("SetKeybindEnabled", json::object());
    ASSERT_EQ(log.lines().size(), 2U);
    EXPECT_THAT(log.lines()[1], ::testing::EndsWith(":MalformedBusMessage:[handleSetKeybindEnabled]: Malformed message - "
                                                    "'enabled' field is missing or not a boolean"));
}

// The names differ from listed ones by case or a trailing space, or are empty or unrelated. Such
// types are dropped silently, with no reply, exception or log line.
TEST(AppActions, TypesOutsideTheListLeaveNoTrace) {
    auto handler = makeHandler();
    ActionRecorder recorder(handler);
    // Captures from trace upwards, so even a debug line about an ignored type would fail the test.
    testing::DefaultLoggerLines log(spdlog::level::trace);
    for (const std::string type : {"getuserkeybinds", "GETUSERKEYBINDS", "GetUserKeyBINDS", "openUrl", "OpenURL",
                                   "openloginurl", "", "openURL ", "AudioSessionStarted"}) {
        // The payload would satisfy both "openURL" and "SetKeybindEnabled", so if matching ever
        // became lenient about case or spaces, the message would succeed and leave visible events.
        handler.processMessage(type, {{"url", "https://example.org"}, {"enabled", true}});
    }
    EXPECT_THAT(recorder.events, IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace kestrane
