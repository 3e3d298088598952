/*
 * Sets up the process's logging: a rotating file written by background threads, which also
 * receives Qt's messages. Building a KSLogger clears outdated logs, creates the logger and makes
 * it spdlog's default, so plain spdlog calls end up in it. The thread pool, the Qt handler and the
 * default logger belong to the whole process, not to one KSLogger.
 */
#include "kestrane/desktop/logger/KSLogger.hpp"

#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"

#include <QString>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kestrane::logger {

namespace {

constexpr std::size_t kQueueSize = 8192;
constexpr std::size_t kWorkerThreads = 3;

// One pool for every logger the process builds, so a second logger never takes the first one's away. spdlog's
// registry keeps it: at exit the registry stops its once-a-second flusher before it lets the pool go, while a
// pool of our own, a static made after the registry, went first, and a flush in between threw in the flusher's
// thread and aborted an orderly exit.
std::shared_ptr<spdlog::details::thread_pool> sharedPool() {
    static std::once_flag made;
    std::call_once(made, [] { spdlog::init_thread_pool(kQueueSize, kWorkerThreads); });
    return spdlog::thread_pool();
}

void reportPurgeFailure(const char* operation, const std::filesystem::path& path, const std::error_code& error) {
    std::fprintf(stderr, "Could not %s %s while clearing old logs: %s\n", operation, path.c_str(),
                 error.message().c_str());
}

}  // namespace

std::filesystem::path logFilePath(const std::filesystem::path& logsFolder, std::string_view name) {
    return logsFolder / (std::string(name) + ".log");
}

// Clears the logs once after the program has been replaced. The application's own log is the
// marker: last written on Monday with an executable dated Tuesday, the folder is emptied; with an
// executable dated Sunday, or the very same time, it is kept. If the marker is absent or a time
// cannot be read, nothing is removed.
void removeOldLogs(const std::filesystem::path& logsFolder, const std::filesystem::path& executable) {
    const auto marker = logFilePath(logsFolder, desktop::kApplicationName);
    std::error_code error;
    if (!std::filesystem::exists(marker, error))
        return;
    const auto programTime = std::filesystem::last_write_time(executable, error);
    if (error)
        return reportPurgeFailure("read the time of", executable, error);
    const auto markerTime = std::filesystem::last_write_time(marker, error);
    if (error || markerTime >= programTime)
        return;
    for (const auto& entry : std::filesystem::directory_iterator(logsFolder, error)) {
        // Each entry has its own error code, so one that cannot be removed is reported and the
        // loop goes on.
        std::error_code removal;
        std::filesystem::remove_all(entry.path(), removal);
        if (removal)
            reportPurgeFailure("remove", entry.path(), removal);
    }
    if (error)
        reportPurgeFailure("list", logsFolder, error);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::strcmp(context.category, "js") == 0)
        return;
    spdlog::level::level_enum level = spdlog::level::off;
    switch (type) {
        case QtDebugMsg: level = spdlog::level::debug; break;
        case QtInfoMsg:
        // Qt's warnings are logged as information, one level lower than their name suggests.
        case QtWarningMsg: level = spdlog::level::info; break;
        case QtCriticalMsg: level = spdlog::level::err; break;
        case QtFatalMsg: level = spdlog::level::critical; break;
    }
    if (level == spdlog::level::off)
        return;
    // The message is passed as an argument, so braces in it are not read as format fields.
    spdlog::log(level, "Qt: {}", message.toLocal8Bit().toStdString());
}

KSLogger::KSLogger(const std::string& name)
    : KSLogger(name, LoggerSettings{Utils::logsDir(), Utils::executableFilePath()}) {}

KSLogger::KSLogger(const std::string& name, const LoggerSettings& settings) {
    // A name already registered keeps its logger and settings; registering it twice would make
    // spdlog throw.
    if (spdlog::get(name))
        return;
    // Runs before the sink opens its file, which the clearing could otherwise delete while it is
    // in use.
    removeOldLogs(settings.logsFolder, settings.executable);
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        logFilePath(settings.logsFolder, name).string(), settings.maxFileBytes, settings.rotatedFiles, false);
    auto logger = std::make_shared<spdlog::async_logger>(name, std::move(sink), sharedPool(),
                                                         spdlog::async_overflow_policy::block);
    // Debug messages, including those from Qt, are left out at this level.
    logger->set_level(spdlog::level::info);
    spdlog::flush_every(std::chrono::seconds(1));
    qInstallMessageHandler(&qtMessageHandler);
    spdlog::register_logger(logger);
    spdlog::set_default_logger(logger);
}

}  // namespace kestrane::logger
