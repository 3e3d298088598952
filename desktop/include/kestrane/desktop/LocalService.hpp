#pragma once

#include "kestrane/services/runtime/RuntimeFolder.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane::desktop {

// Kestrane's built-in local service, the program `kestrane-local-service` of the kit folder: a content and
// account service of the user's own with the example voices and sounds, for a run whose settings name no
// service. It listens on the loopback address only and keeps its certificates, keys and log in a folder of the
// user's private runtime folder (0700, its files 0600), made anew for it and removed with it.
//
// It lives exactly as long as the program. The destructor ends it; a program that ends otherwise (a crash,
// SIGKILL) takes it along twice over: the kernel sends it SIGTERM when the thread that started it ends
// (PR_SET_PDEATHSIG: so it is started from the main thread), and it ends by itself when its standard input, a
// pipe whose other end only this process holds, closes, which the end of the process does whatever the cause.
class LocalService {
public:
    struct Start {
        std::filesystem::path program;
        // Made anew (whatever a crashed run left there goes) and removed when the service has ended.
        std::filesystem::path folder;
        // The service's command-line options after the program's name.
        std::vector<std::string> options;
        // The bus it asks the feature flags on.
        BusAddresses bus;
    };

    // Starts the service and waits up to `timeout` for the settings it prints ("<name> <value>" lines, up to
    // and with its "pin"). Throws std::runtime_error saying what went wrong, with the service's own output,
    // when it cannot be started, ends first or prints nothing in time; it has then been ended.
    LocalService(const Start& start, std::chrono::milliseconds timeout);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // A setting it printed ("address", "ca", "pin", "account-code" ...); empty when it printed none of the name.
    std::string setting(const std::string& name) const;
    // Its output: the settings, then its catalogue with each voice's and sound's id, then the requests it answers.
    std::filesystem::path log() const { return folder_ / "service.log"; }
    pid_t processId() const { return pid_; }

private:
    void end();

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int inputPipe_ = -1;
    std::map<std::string, std::string> settings_;
};

}  // namespace kestrane::desktop
