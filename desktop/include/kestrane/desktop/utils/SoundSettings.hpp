#pragma once

// The desktop's own sound settings, where the user picks the default microphone and sees what records from it.
namespace kestrane::Utils {

// Starts the first sound settings program installed (on PATH): pavucontrol, its Qt twin, then GNOME's and
// KDE's sound pages; it runs on its own, not as our child. False when none is installed or none started.
bool openSoundSettings();

}  // namespace kestrane::Utils
