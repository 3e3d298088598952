#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrane::sdk {
namespace {

// What the logger writes to the process's terminal (its standard error) while `write` runs, read until `last`
// has come: lines are written in order by the logger's own thread.
std::string terminalDuring(void (*write)(), const std::string& last) {
    std::fflush(stderr);
    FILE* captured = std::tmpfile();
    const int terminal = dup(STDERR_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    write();
    std::string text;
    testing::eventually([&] {
        KstrLogger::instance().flush();
        std::fflush(stderr);
        text.clear();
        std::rewind(captured);
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, captured)) > 0;)
            text.append(buffer, read);
        return text.find(last) != std::string::npos;
    });
    dup2(terminal, STDERR_FILENO);
    close(terminal);
    std::fclose(captured);
    return text;
}

TEST(KstrLogger, TheEnginesDebugLinesStayOffTheTerminalUnlessTheLogLevelAsksForThem) {
    if (const char* level = std::getenv("KESTRANE_LOG_LEVEL"); level != nullptr && *level != '\0')
        GTEST_SKIP() << "KESTRANE_LOG_LEVEL asks for " << level;
    // Another case of this process may have switched logging off.
    const bool wasEnabled = KstrLogger::instance().isEnabled();
    KstrLogger::instance().setEnabled(true);
    const std::string text = terminalDuring(
        [] {
            KstrLogger::instance().log(KstrLogger::debugLevel, "Exception: a graph in use, for the terminal test");
            KstrLogger::instance().log(KstrLogger::warningLevel, "a warning for the terminal test");
        },
        "a warning for the terminal test");
    KstrLogger::instance().setEnabled(wasEnabled);
    EXPECT_NE(text.find("a warning for the terminal test"), std::string::npos) << text;
    EXPECT_EQ(text.find("a graph in use"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrane::sdk
