#pragma once

#include <QtGlobal>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

class QMessageLogContext;
class QString;

namespace kestrane::logger {

struct LoggerSettings {
    std::filesystem::path logsFolder;
    // The file a marker older than which empties the logs folder (the running program by default).
    std::filesystem::path executable;
    std::size_t maxFileBytes = 52'428'800;
    std::size_t rotatedFiles = 3;
};

// The desktop program's log: "<name>.log" in the logs folder, rotated at maxFileBytes with rotatedFiles
// older files kept, written by 3 worker threads from a queue of 8192 lines (a full queue blocks the caller,
// so nothing is dropped) and flushed every second. It becomes the default logger of the process, and Qt's
// own messages go to it. Before it opens the file it empties the logs folder when the marker
// "KestraneV3.log" there is older than the program. The logger outlives this object: it stays registered
// until the process ends.
class KSLogger {
public:
    // The running program's data folder and file, the fixed size and count.
    explicit KSLogger(const std::string& name);
    KSLogger(const std::string& name, const LoggerSettings& settings);
};

std::filesystem::path logFilePath(const std::filesystem::path& logsFolder, std::string_view name);

// Removes the marker and everything beside it when the marker is older than the executable. Failures are
// written to standard error (the log is not open yet) and leave the rest in place.
void removeOldLogs(const std::filesystem::path& logsFolder, const std::filesystem::path& executable);

// Qt's messages as log lines "Qt: <text>": debug → debug, info and warning → info, critical → err,
// fatal → critical; the category "js" is dropped.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace kestrane::logger
