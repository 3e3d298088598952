#pragma once

#include "kestrane/services/accounts/CredentialsKeyStore.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrane::accountstest {

// A session bus and a Secret Service (gnome-keyring, its login keyring made and unlocked with a password of the
// test's) of the test's own, in a folder of its own; while it lives the process's environment points at them.
// The destructor stops both by their pids and restores the environment.
class PrivateSecretService {
public:
    explicit PrivateSecretService(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_ / "data");
        remember("DBUS_SESSION_BUS_ADDRESS");
        remember("XDG_DATA_HOME");
        const std::string address = "unix:path=" + (folder_ / "bus").string();
        // No service folders: the bus must not start a keyring of its own (locked, and racing ours) on the first
        // question, as the system's session configuration would.
        std::ofstream(folder_ / "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>" << address << "</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        bus_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=" + (folder_ / "session.conf").string()},
            folder_ / "dbus.log");
        waitFor([this] { return std::filesystem::exists(folder_ / "bus"); }, "the session bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        // The keyring reads the password that unlocks it from its standard input; the shell becomes the keyring, so
        // the pid stopped at the end is the keyring's.
        std::ofstream(folder_ / "password") << "test-password";
        keyring_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"",
                                     (folder_ / "password").string()},
            folder_ / "keyring.log");
        // Answering comes before the login keyring is ready to store: ready once a key can be stored.
        waitFor(
            [] {
                const std::unique_ptr<accounts::CredentialsKeyStore> store = accounts::connectSecretServiceKeyStore();
                try {
                    return store != nullptr && (store->create(), true);
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            "the Secret Service");
    }

    ~PrivateSecretService() {
        keyring_.reset();
        bus_.reset();
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    template <typename Ready>
    void waitFor(Ready ready, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(what + " did not come up; bus log: " + logOf("dbus.log") +
                                         "; keyring log: " + logOf("keyring.log"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string logOf(const char* name) const {
        std::ifstream file(folder_ / name);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<testing::ChildProcess> bus_;
    std::unique_ptr<testing::ChildProcess> keyring_;
};

}  // namespace kestrane::accountstest
