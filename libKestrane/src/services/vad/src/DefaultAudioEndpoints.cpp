/*
 * Reads and sets the sound server's default source and looks up the virtual microphone's devices.
 * Apart from the plain check for a server at the end, each function connects a SoundServerSession
 * of its own and passes the error code of each step through checkEndpointStep, which throws at the
 * first failure and so skips the later steps. Nothing is rolled back then: a default set by an
 * earlier step stays set.
 */
#include "kestrane/services/vad/DefaultAudioEndpoints.hpp"

#include "SoundServerSession.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/services/vad/EndpointStep.hpp"

#include <fmt/format.h>
#include <pulse/def.h>

#include <string_view>

namespace kestrane {

namespace {

using DeviceKind = SoundServerSession::DeviceKind;
using audioagent::VirtualAudioDevice;

// Where the other platform initialises its device API for the call.
constexpr std::string_view kConnectStep = "connect to the sound server";

// The opened connection, or the context's report and a throw.
void connectFor(SoundServerSession& session, std::string_view context) {
    checkEndpointStep(context, session.connect(), kConnectStep);
}

// The virtual microphone's device of the kind by the name the audio agent gives it, or the empty text when
// the server does not have it.
std::string findVirtualEndpointId(SoundServerSession& session, DeviceKind kind) {
    // A failed search is reported under this context, not under that of the calling function.
    constexpr std::string_view context = "VAD - get device ID from name";
    const std::string name(kind == DeviceKind::Source ? VirtualAudioDevice::sourceName : VirtualAudioDevice::sinkName);
    const int error = session.findDevice(kind, name);
    if (error == 0)
        return name;
    // A device that is not there is no error at this point: the caller gets the empty text and
    // decides which of its steps fails. Other codes throw here.
    if (error != PA_ERR_NOENTITY)
        checkEndpointStep(context, error, "enumerate audio endpoints");
    return {};
}

}  // namespace

DefaultMicrophoneIds getDefaultMicrophone() {
    constexpr std::string_view context = "VAD - get current default microphone";
    SoundServerSession session;
    connectFor(session, context);
    DefaultMicrophoneIds ids;
    checkEndpointStep(context, session.defaultSourceName(ids.communicationsId), "get default communications device");
    checkEndpointStep(context, session.defaultSourceName(ids.multimediaId), "get default multimedia device");
    return ids;
}

bool setDefaultDevice(const DefaultMicrophoneIds& ids) {
    constexpr std::string_view context = "VAD - set device as default";
    SoundServerSession session;
    connectFor(session, context);
    checkEndpointStep(context, session.setDefaultSource(ids.communicationsId), "set default communications device");
    checkEndpointStep(context, session.setDefaultSource(ids.multimediaId), "set default multimedia device");
    return true;
}

void setVirtualDeviceAsDefault() {
    constexpr std::string_view context = "VAD - set as default";
    SoundServerSession session;
    connectFor(session, context);
    // A missing device gives an empty id, which is passed on as it is; the first set step then
    // decides the outcome.
    const auto id = findVirtualEndpointId(session, DeviceKind::Source);
    checkEndpointStep(context, session.setDefaultSource(id), "set VAD as default communications device");
    checkEndpointStep(context, session.setDefaultSource(id), "set VAD as default multimedia device");
}

void setVirtualDeviceVisibility(bool visible) {
    const auto context = fmt::format("VAD - toggle visibility: {}", visible);
    SoundServerSession session;
    connectFor(session, context);
    // Turns the empty id back into an error code, so that a missing device is reported under this
    // function's context and step.
    const auto presence = [&session](DeviceKind kind) {
        return findVirtualEndpointId(session, kind).empty() ? PA_ERR_NOENTITY : 0;
    };
    checkEndpointStep(context, presence(DeviceKind::Source), "set input device visibility");
    checkEndpointStep(context, presence(DeviceKind::Sink), "set output device visibility");
}

bool isVirtualAudioDriverInstalled() {
    SoundServerSession session;
    // Compares the code directly instead of using checkEndpointStep, because a server that cannot
    // be reached is a regular answer here and must not throw.
    return session.connect() == 0;
}

}  // namespace kestrane
