/*
 * Opens the desktop's sound settings by trying a fixed list of programs until one starts. The
 * result tells whether a program was launched, not whether its window appeared.
 */
#include "kestrane/desktop/utils/SoundSettings.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <spdlog/spdlog.h>

#include <array>

namespace kestrane::Utils {

namespace {

struct SettingsProgram {
    const char* program;
    const char* argument;
};

// The order is the preference: with both pavucontrol and gnome-control-center installed,
// pavucontrol opens. A null argument means the program is started without any.
constexpr std::array<SettingsProgram, 4> kSettingsPrograms{{
    {"pavucontrol", nullptr},
    {"pavucontrol-qt", nullptr},
    {"gnome-control-center", "sound"},
    {"systemsettings", "kcm_pulseaudio"},
}};

}  // namespace

bool openSoundSettings() {
    for (const auto& candidate : kSettingsPrograms) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (path.isEmpty())
            continue;
        QStringList arguments;
        if (candidate.argument != nullptr)
            arguments << QString::fromLatin1(candidate.argument);
        // The program runs detached, so it outlives this process and is not waited for. If it
        // fails to start, the loop goes on to the next candidate.
        if (QProcess::startDetached(path, arguments)) {
            spdlog::info("The sound settings opened: {}", path.toStdString());
            return true;
        }
        spdlog::error("The sound settings program {} did not start", path.toStdString());
    }
    spdlog::info("No sound settings program is installed (pavucontrol, pavucontrol-qt, gnome-control-center, "
                 "systemsettings)");
    return false;
}

}  // namespace kestrane::Utils
