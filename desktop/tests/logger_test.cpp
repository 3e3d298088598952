/*
 * Checks the log files a KSLogger writes and how Qt's messages are turned into log lines. Most
 * tests construct a logger on a scratch folder, fetch it by name from spdlog's registry, write
 * through it and poll the file until the text arrives. The registry, the default logger and Qt's
 * message handler are shared by the whole process, so tests drop their logger names and put back
 * what they replaced. The level mapping is checked without files, by calling the handler directly
 * with a ring buffer as the default logger's sink.
 */
#include "kestrane/desktop/logger/KSLogger.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>

namespace kestrane::logger {
namespace logger_test {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A file that can't be opened reads as empty text, so polling may start before the log exists.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program file of the scratch folder, written now.
std::filesystem::path freshProgram(const ScratchFolder& folder) {
    const auto program = folder.path() / "Kestrane";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // write time is read.
    std::ofstream(program) << "program";
    return program;
}

TEST(KSLogger, RotationKeepsThreeOlderFiles) {
    ScratchFolder folder;
    const auto logs = folder.path() / "logs";
    KSLogger logger("rotation", {logs, freshProgram(folder), 2000, 3});
    auto log = spdlog::get("rotation");
    ASSERT_TRUE(log);
    // Each line has at least 53 characters, so 400 lines come to over 21,000 bytes. The four files
    // kept hold at most 8,000, which forces the oldest ones out.
    for (int line = 0; line < 400; ++line)
        log->info("line {} of a log that rotates after two thousand bytes", line);
    log->flush();
    // Waits for the last line instead of relying on the flush alone; by then the rotations before
    // it are done too.
    ASSERT_TRUE(
        testing::eventually([&] { return readText(logs / "rotation.log").find("line 399 ") != std::string::npos; }));
    for (const char* kept : {"rotation.log", "rotation.1.log", "rotation.2.log", "rotation.3.log"}) {
        EXPECT_TRUE(std::filesystem::exists(logs / kept)) << kept;
        EXPECT_LE(std::filesystem::file_size(logs / kept), 2000u) << kept;
    }
    EXPECT_FALSE(std::filesystem::exists(logs / "rotation.4.log"));
    EXPECT_EQ(spdlog::default_logger(), log);
    spdlog::drop("rotation");
}

TEST(KSLogger, AMarkerOlderThanTheProgramEmptiesTheLogsFolderFirst) {
    for (const bool markerOlder : {true, false}) {
        ScratchFolder folder;
        const auto logs = folder.path() / "logs";
        std::filesystem::create_directories(logs / "old-folder");
        std::ofstream(logs / "KestraneV3.log") << "marker";
        std::ofstream(logs / "purge.log") << "an earlier run\n";
        std::ofstream(logs / "purge.1.log") << "older\n";
        const auto program = freshProgram(folder);
        const auto programTime = std::filesystem::last_write_time(program);
        // An hour either way keeps the order clear of the file system's time resolution. The times
        // must be set before the logger is constructed, since the constructor compares them.
        std::filesystem::last_write_time(logs / "KestraneV3.log", markerOlder ? programTime - 1h : programTime + 1h);

        KSLogger logger("purge", {logs, program, 1 << 20, 3});
        spdlog::get("purge")->info("new run");
        spdlog::get("purge")->flush();
        ASSERT_TRUE(
            testing::eventually([&] { return readText(logs / "purge.log").find("new run") != std::string::npos; }));
        const auto text = readText(logs / "purge.log");
        // Holds in both directions: with an older marker the earlier text must be gone, with a
        // newer one it must still be there, so the new run was appended.
        EXPECT_EQ(text.find("an earlier run") == std::string::npos, markerOlder) << text;
        for (const char* other : {"KestraneV3.log", "purge.1.log", "old-folder"})
            EXPECT_EQ(std::filesystem::exists(logs / other), !markerOlder) << other;
        spdlog::drop("purge");
    }
}

TEST(KSLogger, ASecondLoggerOfTheSameNameLeavesTheFirst) {
    ScratchFolder folder;
    KSLogger first("twice", {folder.path() / "a", freshProgram(folder)});
    const auto installed = spdlog::get("twice");
    // A different folder, so that any file the second logger made would show.
    KSLogger second("twice", {folder.path() / "b", freshProgram(folder)});
    EXPECT_EQ(spdlog::get("twice"), installed);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "b"));
    spdlog::drop("twice");
}

TEST(KSLogger, QtMessagesBecomeLinesAtTheirLevelAndScriptMessagesAreDropped) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l|%v");
    const auto previous = spdlog::default_logger();
    auto capture = std::make_shared<spdlog::logger>("qt-capture", sink);
    // A new spdlog logger starts at info, which would drop the debug line.
    capture->set_level(spdlog::level::trace);
    spdlog::set_default_logger(capture);

    const QMessageLogContext plain(nullptr, 0, nullptr, "default");
    const QMessageLogContext script(nullptr, 0, nullptr, "js");
    qtMessageHandler(QtDebugMsg, plain, "d");
    qtMessageHandler(QtInfoMsg, plain, "i");
    qtMessageHandler(QtWarningMsg, plain, "w");
    qtMessageHandler(QtCriticalMsg, plain, "c");
    // Qt aborts in qFatal, not in the handler, so a direct call with the fatal type lets the test
    // go on.
    qtMessageHandler(QtFatalMsg, plain, "f");
    qtMessageHandler(QtWarningMsg, script, "from a page script");
    spdlog::set_default_logger(previous);

    // Six calls leave five lines: the one in the "js" category is dropped, and a Qt warning is
    // logged at info.
    EXPECT_THAT(sink->last_formatted(),
                ElementsAre("debug|Qt: d\n", "info|Qt: i\n", "info|Qt: w\n", "error|Qt: c\n", "critical|Qt: f\n"));
}

TEST(KSLogger, QtMessagesReachTheFileOnceInstalled) {
    ScratchFolder folder;
    const auto logs = folder.path() / "logs";
    KSLogger logger("qt-route", {logs, freshProgram(folder)});
    qWarning("a warning of Qt's");
    spdlog::get("qt-route")->flush();
    EXPECT_TRUE(testing::eventually([&] {
        return readText(logs / "qt-route.log").find("[info] Qt: a warning of Qt's") != std::string::npos;
    })) << readText(logs / "qt-route.log");
    // A null handler restores Qt's own, so later messages no longer go through this logger's
    // route.
    qInstallMessageHandler(nullptr);
    spdlog::drop("qt-route");
}

}  // namespace logger_test
}  // namespace kestrane::logger
