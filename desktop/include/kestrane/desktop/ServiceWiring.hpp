#pragma once

namespace kestrane {

class AppActionHandler;
class AudioSessionMonitor;
class IBusService;

// Hands the front end's application actions to the action handler and the audio-session monitor, the bus
// messages kept inside the desktop to the monitor, and the front-end messages of both back to the bus
// service. Automatic connections: messages the bus service emits on its reactor thread are queued to the
// services' main thread.
void connectActionsAndSessions(IBusService& bus, AppActionHandler& actions, AudioSessionMonitor& sessions);

}  // namespace kestrane
