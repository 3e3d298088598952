#pragma once

// The Kestrane program of this build, run from a folder of the test's own as users start it, headless: the
// program is linked into `bin` (it looks for its agents in `bin`/kit), and this process's environment, which
// the program inherits, points the XDG folders and the private runtime folder (and with it the bus) at
// `home`, with no display and no bus addresses from outside.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ProgramLink.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrane::desktoptest {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The address of a content service that nothing answers, and its pin, for a test that asks for no content: with
// a service configured the program starts no built-in local service, which a kit folder of the test's may lack.
inline constexpr const char* kUnansweredContentService = "https://127.0.0.1:9";

inline void configureAnUnansweredContentService() {
    ::setenv("KESTRANE_CDS_HOST", kUnansweredContentService, 1);
    ::setenv("KESTRANE_CDS_PIN", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 1);
}

class ProgramFolder {
public:
    ProgramFolder(const std::filesystem::path& home, const std::filesystem::path& bin)
        : home_(home), program_(bin / "Kestrane") {
        std::filesystem::create_directories(bin / "kit");
        testing::linkProgram(KESTRANE_DESKTOP_PROGRAM, program_);
        std::filesystem::create_directories(home / "run");
        ::chmod((home / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(folder, home.c_str(), 1);
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "KESTRANE_BROKER_PUB_ADDRESS", "KESTRANE_BROKER_SUB_ADDRESS"})
            ::unsetenv(name);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }

    const std::filesystem::path& program() const { return program_; }
    std::filesystem::path logFile() const { return home_ / "KestraneV3" / "logs" / "kestrane-desktop.log"; }
    bool logged(const std::string& text) const { return readText(logFile()).find(text) != std::string::npos; }

    // Runs the program with `arguments` to its end, its output in `output`; returns its exit status.
    int run(const std::vector<std::string>& arguments, const std::filesystem::path& output) const {
        std::vector<std::string> line{program_.string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return testing::ChildProcess::run(line, output);
    }

private:
    std::filesystem::path home_;
    std::filesystem::path program_;
};

}  // namespace kestrane::desktoptest
