#pragma once

namespace kestrane {

class AppActionHandler;
class AudioSessionMonitor;
class IAppActionHandler;
class IBusService;
class ContentService;
class SoundService;

// Hands the front end's application actions to the action handler and the audio-session monitor, the bus
// messages kept inside the desktop to the monitor, and the front-end messages of both back to the bus
// service. Automatic connections: messages the bus service emits on its reactor thread are queued to the
// services' main thread.
void connectActionsAndSessions(IBusService& bus, AppActionHandler& actions, AudioSessionMonitor& sessions);

// Hands the bus messages kept inside the desktop to the sharing platform's sounds and then to the custom
// collections, their front-end messages back to the bus service, and the cover requests to the collections.
void connectContentServices(IBusService& bus, IAppActionHandler& actions, SoundService& sounds,
                            ContentService& collections);

}  // namespace kestrane
