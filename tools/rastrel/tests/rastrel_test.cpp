/*
 * Runs the built program as a child process and checks its exit code and the file it leaves. The
 * fixture gives each of its tests a private sound server and a scratch folder of its own; the last
 * test instead points the program at a socket path where no server was started.
 */
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/TextFile.hpp"

#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using kestrane::testing::ChildProcess;
using kestrane::testing::PrivatePulseAudio;
using kestrane::testing::readText;

constexpr int kNoDeviceStatus = 255;  // -1 as the shell sees it
constexpr int kFileFailedStatus = 1;

int runRecorder(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{KESTRANE_RASTREL_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ChildProcess::run(command);
}

// A server with a render device; a capture device (not a monitor) only when the test adds one.
class DefaultDevices : public ::testing::Test {
protected:
    // A null sink brings its own monitor source, so until addMicrophone is called the server has
    // only that monitor to offer as default source.
    void SetUp() override {
        pulse_.loadNullSink("speakers", "sink_properties=device.description=Écouteurs");
        ASSERT_EQ(pulse_.pactl({"set-default-sink", "speakers"}), 0);
    }
    void addMicrophone() {
        pulse_.loadModule("module-null-source", {"source_name=mic", "description=Micro-é"});
        ASSERT_EQ(pulse_.pactl({"set-default-source", "mic"}), 0);
    }

    PrivatePulseAudio pulse_;
    ScratchFolder folder_;
};

TEST_F(DefaultDevices, WritesTheTwoNamesAsTheirBytesWithoutAFinalLineBreak) {
    addMicrophone();
    const auto path = folder_.file("devices.txt");
    {
        // Longer than the expected names, so leftovers would show if the program didn't truncate.
        // The inner scope closes the stream before the child runs.
        std::ofstream earlier(path);
        earlier << std::string(200, 'x') << "\nold\n";
    }
    EXPECT_EQ(runRecorder({path}), 0);
    // The c is written \x63 because a hex escape takes in every hex digit that follows: \x89c
    // would be read as one number. The total is 8 + 1 + 10 = 19 bytes.
    const std::string expected = "Micro-\xc3\xa9\n\xc3\x89\x63outeurs";
    EXPECT_EQ(readText(path), expected);
    EXPECT_EQ(std::filesystem::file_size(path), expected.size());
}

TEST_F(DefaultDevices, AMonitorIsNoCaptureDeviceSoNoFileIsMade) {
    const auto path = folder_.file("devices.txt");
    EXPECT_EQ(runRecorder({path}), kNoDeviceStatus);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DefaultDevices, WrongArgumentCountsTouchNoFile) {
    // With both devices present, only the argument count can explain the status.
    addMicrophone();
    const auto path = folder_.file("devices.txt");
    EXPECT_EQ(runRecorder({}), kNoDeviceStatus);
    EXPECT_EQ(runRecorder({path, path}), kNoDeviceStatus);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DefaultDevices, AFileThatCannotBeCreatedIsAFailure) {
    addMicrophone();
    // Opening a stream creates no folders, so the open fails after both names were found: the
    // status is 1, not 255.
    const auto path = folder_.path() / "missing" / "devices.txt";
    EXPECT_EQ(runRecorder({path.string()}), kFileFailedStatus);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NoSoundServer, ExitsWithANegativeCodeAndMakesNoFile) {
    ScratchFolder folder;
    const auto path = folder.file("devices.txt");
    ::setenv("PULSE_SERVER", ("unix:" + folder.file("no-server")).c_str(), 1);
    // The child inherits PULSE_SERVER from this process; it is unset before the checks so that
    // later tests don't see it.
    const int status = runRecorder({path});
    ::unsetenv("PULSE_SERVER");
    // Only the low eight bits of an exit code survive, so -6 arrives as 250; 255 would mean a
    // missing device instead.
    EXPECT_GT(status, 128);  // a negative code
    EXPECT_NE(status, kNoDeviceStatus);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
