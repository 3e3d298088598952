// The Debian package as Debian's own checkers see it, its layout and dependencies, and a real installation
// and removal with dpkg.
#include "PackageFiles.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kestrane::packaging {
namespace {

TEST(Package, DebiansCheckersFindNothingAndTheProgramsFindTheirLibrariesInThePackage) {
    ASSERT_TRUE(std::filesystem::is_regular_file(kPackage)) << kPackage << " is missing: make package builds it";
    ScratchFolder folder;
    int status = 0;
    const auto lintian = outputOf({"lintian", "--fail-on", "error,warning", kPackage}, folder.path(), &status);
    EXPECT_THAT(linesStartingWith(lintian, {"E: ", "W: "}), IsEmpty()) << lintian;
    EXPECT_EQ(status, 0) << lintian;

    const auto root = unpacked(folder.path());
    const auto metainfo = root / "usr/share/metainfo/net.kestrane.Kestrane.metainfo.xml";
    const auto appstream =
        outputOf({"appstreamcli", "validate", "--no-net", metainfo.string()}, folder.path(), &status);
    EXPECT_EQ(status, 0) << appstream;
    const auto entry = root / "usr/share/applications/kestrane.desktop";
    EXPECT_EQ(outputOf({"desktop-file-validate", entry.string()}, folder.path(), &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_THAT(readText(entry), HasSubstr("\nMimeType=x-scheme-handler/kestrane;\n"));
    EXPECT_THAT(readText(entry), HasSubstr("\nExec=kestrane %u\n"));
    EXPECT_EQ(readText(root / "usr/share/doc/kestrane/copyright")
                  .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
              0u);
    for (const char* file : {"usr/share/icons/hicolor/256x256/apps/kestrane.png", "usr/share/man/man1/kestrane.1.gz",
                             "usr/share/kestrane/voices/higher.json", "usr/lib/kestrane/Cpuvet"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root / file)) << file;
    EXPECT_EQ(std::filesystem::read_symlink(root / "usr/bin/kestrane"), "../lib/kestrane/Kestrane");

    // ONNX Runtime comes from the package's own folder, not from the build's cache.
    for (const char* program : {"Kestrane", "kit/KestraneAudioAgent", "kit/KestraneCDSAgent"}) {
        const auto libraries = outputOf({"ldd", (root / "usr/lib/kestrane" / program).string()}, folder.path());
        EXPECT_THAT(libraries, Not(HasSubstr("not found"))) << program;
        EXPECT_THAT(libraries, Not(HasSubstr(".cache/kestrane"))) << program;
    }
    // Debian's hardening: stack protector, fortified functions, PIE, RELRO and bind-now in every program, and
    // stack-clash probes where a frame is large enough for them. The control-flow marking cannot show: Debian 12's C
    // start-up files lack it, and the linker marks a program only when every file in it has it.
    std::vector<std::string> hardening{"hardening-check", "--nocfprotection"};
    for (const char* program :
         {"Kestrane", "kit/KestraneAudioAgent", "kit/KestraneCDSAgent", "kit/kestrane-local-service", "Cpuvet"})
        hardening.push_back((root / "usr/lib/kestrane" / program).string());
    const auto hardened = outputOf(hardening, folder.path(), &status);
    EXPECT_EQ(status, 0) << hardened;
    // Kestrane's and the audio agent's frames are large enough.
    EXPECT_GE(linesStartingWith(hardened, {" Stack clash protection: yes"}).size(), 2u) << hardened;
    EXPECT_THAT(
        outputOf({"ldd", (root / "usr/lib/kestrane/kit/KestraneAudioAgent").string()}, folder.path()),
        HasSubstr("libonnxruntime.so.1 => " + (root / "usr/lib/kestrane/kit/../lib/libonnxruntime.so.1").string()));

    // What the programs link and what they load by name (Qt Multimedia's player crashes the program at start
    // without GStreamer's base elements), and nothing that only the tests need or nothing loads.
    const auto depends = outputOf({"dpkg-deb", "-f", kPackage, "Depends"}, folder.path());
    for (const char* package :
         {"libc6", "libqt6core6", "libqt6webenginecore6", "libpulse0", "libzmq5", "libsqlcipher", "libqt6gui6",
          "libqt6webenginecore6-bin", "gstreamer1.0-plugins-base,", "gstreamer1.0-plugins-good,",
          "qt6-image-formats-plugins,", "pulseaudio | pipewire-pulse,"})
        EXPECT_THAT(depends, HasSubstr(package));
    for (const char* notNeeded :
         {"gtest", "gmock", "benchmark", "python3", "chromium", "sox", "xvfb", "-dev", "qt6-qpa-plugins"})
        EXPECT_THAT(depends, Not(HasSubstr(notNeeded)));
    for (const char* field : {"Homepage", "Maintainer"})
        EXPECT_THAT(outputOf({"dpkg-deb", "-f", kPackage, field}, folder.path()), Not(HasSubstr("kestrane.net")))
            << field << ": the project has no such address";
}

// The short names of the licences a machine-readable copyright file's License fields use, and those its
// stand-alone License paragraphs give texts for.
struct Licences {
    std::set<std::string> used, described;
};
Licences licencesOf(const std::string& copyright) {
    Licences licences;
    std::istringstream lines(copyright);
    bool inFiles = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Files:", 0) == 0)
            inFiles = true;
        else if (line.empty())
            inFiles = false;
        if (line.rfind("License: ", 0) != 0)
            continue;
        std::istringstream names(line.substr(9));
        for (std::string name; names >> name;) {
            if (name != "and" && name != "or")
                (inFiles ? licences.used : licences.described).insert(name);
        }
    }
    return licences;
}

TEST(Package, TheCopyrightNamesEveryComponentWithItsLicenceAndCarriesOnnxRuntimesNotices) {
    ScratchFolder folder;
    const auto root = unpacked(folder.path());
    const auto copyright = readText(root / "usr/share/doc/kestrane/copyright");
    const auto [used, described] = licencesOf(copyright);
    EXPECT_THAT(used, ::testing::IsSupersetOf({"Kestrane", "Expat", "Apache-2.0", "BSD-3-clause", "curl", "MPL-2.0"}));
    for (const auto& licence : used)
        EXPECT_TRUE(described.contains(licence)) << licence << " has no License paragraph";
    // The header-only libraries compiled into the programs, and the components ONNX Runtime's makers build into it.
    for (const char* component : {"nlohmann-json", "cxxopts", "cpp-jwt", "cppzmq", "FlatBuffers", "cpp-httplib", "curl (curl)",
                                  "Mbed TLS (Apache-2.0", "Eigen (MPL-2.0)", "protobuf (BSD-3-clause)"})
        EXPECT_THAT(copyright, HasSubstr(component));

    const auto notices = root / "usr/share/doc/kestrane/onnxruntime/ThirdPartyNotices.txt.gz";
    ASSERT_TRUE(std::filesystem::is_regular_file(notices));
    const auto text = outputOf({"gzip", "-dc", notices.string()}, folder.path());
    for (const char* component : {"curl/curl", "Mbed TLS", "protocolbuffers/protobuf", "Eigen"})
        EXPECT_THAT(text, HasSubstr(component));
    EXPECT_THAT(copyright, HasSubstr("/usr/share/doc/kestrane/onnxruntime/ThirdPartyNotices.txt.gz"));
}

// dpkg with `arguments`, waiting up to five minutes for another installation's lock to go; its output, and its
// exit status in `status`.
std::string dpkg(const std::vector<std::string>& arguments, const std::filesystem::path& folder, int& status) {
    std::vector<std::string> command{"dpkg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    testing::eventually(
        [&] {
            output = outputOf(command, folder, &status);
            if (status == 0 || output.find("lock") == std::string::npos)
                return true;
            std::this_thread::sleep_for(1s);
            return false;
        },
        300s);
    return output;
}

// What the test installed goes again at its end, after a failed check or a half-done installation too, so the
// machine ends as it began.
struct PurgedAtEnd {
    std::filesystem::path folder;
    bool done = false;
    ~PurgedAtEnd() {
        int status = 0;
        if (!done)
            dpkg({"--purge", "kestrane"}, folder, status);
    }
};

TEST(Package, InstallsWithDpkgAndItsRemovalLeavesNothingOfKestraneInUsr) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    ScratchFolder folder;
    int status = 0;
    const auto before = outputOf({"dpkg-query", "-W", "-f", "${db:Status-Status}", "kestrane"}, folder.path(), &status);
    if (status == 0 && !before.empty() && before != "not-installed")
        GTEST_SKIP() << "Kestrane is installed on this machine, and a test does not remove it";
    const auto files = packagedFiles(folder.path());
    ASSERT_THAT(files, ::testing::Contains(std::filesystem::path("/usr/bin/kestrane")));

    PurgedAtEnd purge{folder.path()};
    const auto installed = dpkg({"-i", kPackage}, folder.path(), status);
    ASSERT_EQ(status, 0) << installed;
    // The package carries the version the program reports.
    const auto version = outputOf({"dpkg-deb", "-f", kPackage, "Version"}, folder.path());
    EXPECT_EQ(outputOf({"/usr/bin/kestrane", "--version"}, folder.path()), "Kestrane " + version);
    for (const auto& file : files)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
    const auto purged = dpkg({"--purge", "kestrane"}, folder.path(), status);
    EXPECT_EQ(status, 0) << purged;
    purge.done = status == 0;
    for (const auto& file : files)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
    for (const char* folderOfOurs : {"/usr/lib/kestrane", "/usr/share/kestrane", "/usr/share/doc/kestrane"})
        EXPECT_FALSE(std::filesystem::exists(folderOfOurs)) << folderOfOurs;
}

}  // namespace
}  // namespace kestrane::packaging
