#pragma once

#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrane::testing {

// A D-Bus message bus of the test's own (session configuration, so a test may own any name, such as the
// login manager's), listening on a socket in `folder`; stopped by its pid at the end.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder)
        : socket_(folder / "bus"), address_("unix:path=" + socket_.string()),
          daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                  folder / "dbus-daemon.log") {
        if (!eventually([this] { return std::filesystem::exists(socket_); })) {
            throw std::runtime_error("the private dbus-daemon made no socket at " + socket_.string());
        }
    }
    ~PrivateSessionBus() { daemon_.stop(SIGTERM); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::filesystem::path socket_;
    std::string address_;
    ChildProcess daemon_;
};

}  // namespace kestrane::testing
