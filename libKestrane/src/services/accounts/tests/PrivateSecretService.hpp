#pragma once

#include "kestrane/services/accounts/CredentialsKeyStore.hpp"
#include "kestrane/testing/ChildProcess.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
        bus_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
            folder_ / "dbus.log");
        waitFor([this] { return std::filesystem::exists(folder_ / "bus"); }, "the session bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        keyring_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "printf 'test-password' | exec gnome-keyring-daemon --foreground --unlock "
                                     "--components=secrets"},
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
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(what + " did not come up");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<testing::ChildProcess> bus_;
    std::unique_ptr<testing::ChildProcess> keyring_;
};

}  // namespace kestrane::accountstest
