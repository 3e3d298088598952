/*
 * Runs Settings against a real INI file in a temporary folder made for each test: defaults without
 * a file, values kept across instances, the shared machine identifier and a hand-written group.
 * The folder object comes first in each test, so that it outlives the local Settings that use it.
 */
#include "kestrane/services/settings/Settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kestrane {
namespace {

struct SettingsFolder {
    // The process id keeps test programs that run at the same time apart, the random number the
    // tests within one process.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kestrane-settings-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    SettingsFolder() { std::filesystem::create_directories(path); }
    ~SettingsFolder() {
        // The shared instance goes before the folder does, so that it neither writes into a
        // removed folder nor leaks into the next test.
        Settings::setInstance(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path file() const { return path / "settings.ini"; }
};

TEST(LocalSettings, MissingFileReadsDefaultsAndNothingIsCreated) {
    SettingsFolder folder;
    Settings settings(folder.file(), {});
    EXPECT_FALSE(settings.getStartOnLogin());
    EXPECT_FALSE(settings.getStartInSystray());
    EXPECT_EQ(settings.text("Account/baseUrl"), "");
    // Reading alone must not write the file.
    EXPECT_FALSE(std::filesystem::exists(folder.file()));
}

TEST(LocalSettings, PreferencesRoundTripThroughTheFile) {
    SettingsFolder folder;
    std::vector<bool> startAtLogin;
    {
        Settings settings(folder.file(), [&](bool enabled) { startAtLogin.push_back(enabled); });
        settings.setStartOnLogin(true);
        settings.setStartInSystray(true);
        settings.setStartOnLogin(false);
    }
    // Two entries for three setters: only the start-on-login setter calls back, once for each call
    // and in order.
    EXPECT_EQ(startAtLogin, (std::vector<bool>{true, false}));
    Settings reopened(folder.file(), {});
    EXPECT_FALSE(reopened.getStartOnLogin());
    EXPECT_TRUE(reopened.getStartInSystray());
}

TEST(LocalSettings, MachineUuidIsKeptOnlyWhenItIsOne) {
    SettingsFolder folder;
    // Without an instance the write is dropped, not kept for later.
    Settings::setMachineUuid("0b7d7d2e-6a5c-4c61-9f33-0a1c2b3d4e5f");
    EXPECT_EQ(Settings::getMachineUuid(), "") << "no instance yet";
    Settings::setInstance(std::make_shared<Settings>(folder.file(), Settings::StartAtLogin{}));
    Settings::setMachineUuid("0b7d7d2e-6a5c-4c61-9f33-0a1c2b3d4e5f");
    EXPECT_EQ(Settings::getMachineUuid(), "0b7d7d2e-6a5c-4c61-9f33-0a1c2b3d4e5f");
    // The setter stores any text; it is the getter that turns it down.
    Settings::setMachineUuid("not a uuid");
    EXPECT_EQ(Settings::getMachineUuid(), "");
}

TEST(LocalSettings, ReadsTheAccountServiceFromItsGroup) {
    SettingsFolder folder;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before Settings opens it.
    std::ofstream(folder.file()) << "[Account]\nbaseUrl=https://127.0.0.1:4443\nclientId=abc\n";
    Settings settings(folder.file(), {});
    EXPECT_EQ(settings.text("Account/baseUrl"), "https://127.0.0.1:4443");
    EXPECT_EQ(settings.text("Account/clientId"), "abc");
}

}  // namespace
}  // namespace kestrane
