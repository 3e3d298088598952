// The desktop entries of the start at log-on and of kestrane: links, in folders of the test's own: what is
// written, that desktop tools read it as meant (paths with blanks, quotes or '%' included), and that removing
// takes away exactly what was written.
#include "kestrane/desktop/registry/DesktopEntryText.hpp"
#include "kestrane/desktop/registry/MimeAppsList.hpp"
#include "kestrane/desktop/registry/RegistryEntries.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>

namespace kestrane::desktop {
namespace desktop_entries_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::readText;

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file below `folder`, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[std::filesystem::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? readText(entry.path()) : "<folder>";
    return files;
}

TEST(ExecLine, APathIsOneQuotedArgumentWithItsSpecialCharactersEscaped) {
    struct Case {
        const char* path;
        const char* line;
    };
    for (const auto& [path, line] : std::initializer_list<Case>{
             {"/opt/Kestrane/Kestrane", R"(Exec="/opt/Kestrane/Kestrane" %u)"},
             {"/home/a b/My Apps/Kestrane", R"(Exec="/home/a b/My Apps/Kestrane" %u)"},
             {"/tmp/100%/Kestrane", R"(Exec="/tmp/100%%/Kestrane" %u)"},
             {R"(/tmp/say "hi"/K)", R"(Exec="/tmp/say \\"hi\\"/K" %u)"},
             {"/tmp/$HOME/`id`/K", R"(Exec="/tmp/\\$HOME/\\`id\\`/K" %u)"},
             {R"(/tmp/back\slash/K)", R"(Exec="/tmp/back\\\\slash/K" %u)"},
         }) {
        EXPECT_THAT(urlSchemeHandlerEntry(path), HasSubstr(std::string("\n") + line + "\n")) << path;
    }
    EXPECT_THAT(autostartEntry("/home/a b/Kestrane"), HasSubstr("\nExec=\"/home/a b/Kestrane\" --boot\n"));
}

struct ListCase {
    const char* name;
    std::string before;
    std::string added;
};

class MimeAppsEdits : public ::testing::TestWithParam<ListCase> {};

TEST_P(MimeAppsEdits, AddingSetsOneLineAndRemovingRestoresTheTextExactly) {
    const auto added = withDefaultApplication(GetParam().before, "x-scheme-handler/kestrane", "kestrane.desktop");
    EXPECT_EQ(added, GetParam().added);
    EXPECT_EQ(withDefaultApplication(added, "x-scheme-handler/kestrane", "kestrane.desktop"), added) << "twice is once";
    EXPECT_EQ(withoutDefaultApplication(added, "x-scheme-handler/kestrane", "kestrane.desktop"), GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MimeAppsEdits,
    ::testing::Values(
        ListCase{"Empty", "", "[Default Applications]\nx-scheme-handler/kestrane=kestrane.desktop;\n"},
        ListCase{"OtherGroupOnly", "[Added Associations]\ntext/plain=gedit.desktop;\n",
                 "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                 "x-scheme-handler/kestrane=kestrane.desktop;\n"},
        ListCase{"GroupWithEntriesCommentsAndAGroupAfter",
                 "# mine\n[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/kestrel=bird.desktop;\n"
                 "\n[Removed Associations]\nimage/png=gimp.desktop;\n",
                 "# mine\n[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/kestrel=bird.desktop;\n"
                 "x-scheme-handler/kestrane=kestrane.desktop;\n\n[Removed Associations]\nimage/png=gimp.desktop;\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MimeAppsEdits, AnotherProgramsAssociationIsReplacedWhenAddingAndLeftAloneWhenRemoving) {
    const std::string theirs = "[Default Applications]\nx-scheme-handler/kestrane = other.desktop;\ntext/html=a.desktop;\n";
    EXPECT_EQ(withDefaultApplication(theirs, "x-scheme-handler/kestrane", "kestrane.desktop"),
              "[Default Applications]\nx-scheme-handler/kestrane=kestrane.desktop;\ntext/html=a.desktop;\n");
    EXPECT_EQ(withoutDefaultApplication(theirs, "x-scheme-handler/kestrane", "kestrane.desktop"), theirs);
}

// A program whose folder has blanks, quotes, '$' and a backslash in it, that writes the arguments it gets to a
// file. ('%' is left to the text table above: GLib looks for the program before it undoes the doubling.)
class DesktopEntries : public ::testing::Test {
protected:
    DesktopEntries() {
        places.dataHome = folder.path() / "data";
        places.configHome = folder.path() / "config";
        places.dataDirs = {folder.path() / "system"};
        places.program = folder.path() / "My Apps" / "say \"hi\" $HOME \\o/" / "Kestrane";
        writeText(places.program, "#!/bin/sh\nfor argument in \"$@\"; do echo \"[$argument]\"; done > '" +
                                      (folder.path() / "arguments").string() + "'\n");
        std::filesystem::permissions(places.program, std::filesystem::perms::owner_all);
        // The desktop tools the test runs see only the test's folders too.
        ::setenv("HOME", (folder.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", places.dataHome.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", places.configHome.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", places.dataDirs.front().c_str(), 1);

        sink->set_pattern("%l|%v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("entries", sink));
        spdlog::set_level(spdlog::level::debug);
    }
    ~DesktopEntries() override { spdlog::set_default_logger(previous); }

    void installForEveryone() { writeText(folder.path() / "system" / "applications" / "kestrane.desktop", "x"); }

    std::map<std::string, std::string> userFiles() const {
        auto files = snapshot(places.dataHome);
        for (auto& [name, content] : snapshot(places.configHome))
            files["config/" + name] = content;
        return files;
    }

    std::vector<std::string> lines() const {
        auto formatted = sink->last_formatted();
        for (auto& line : formatted)
            line.erase(line.find_last_not_of('\n') + 1);
        return formatted;
    }

    // The arguments the program gets when a desktop tool starts the entry, with the given links.
    std::string launched(const std::filesystem::path& entry, const std::vector<std::string>& links) {
        std::filesystem::remove(folder.path() / "arguments");
        std::vector<std::string> command{"gio", "launch", entry.string()};
        command.insert(command.end(), links.begin(), links.end());
        EXPECT_EQ(testing::ChildProcess::run(command, folder.path() / "gio.log"), 0)
            << readText(folder.path() / "gio.log");
        EXPECT_TRUE(testing::eventually([&] { return !readText(folder.path() / "arguments").empty(); }));
        return readText(folder.path() / "arguments");
    }

    ScratchFolder folder;
    DesktopEntryPlaces places;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
};

TEST_F(DesktopEntries, TheStartAtLogOnRunsTheProgramWithBootAndGoesWhenTurnedOff) {
    setStartAtLogin(true, places);
    setStartAtLogin(true, places);
    EXPECT_EQ(snapshot(places.configHome / "autostart").size(), 1U) << "twice leaves one entry";
    const auto entry = readText(places.autostartFile());
    EXPECT_EQ(entry, autostartEntry(places.program));
    EXPECT_THAT(entry, HasSubstr("[Desktop Entry]\nType=Application\n"));
    EXPECT_EQ(places.autostartFile().filename(), "KestraneV3.desktop");
    EXPECT_EQ(launched(places.autostartFile(), {}), "[--boot]\n");
    EXPECT_THAT(lines(), Contains("debug|Setting start app at login to: true"));

    setStartAtLogin(false, places);
    EXPECT_FALSE(std::filesystem::exists(places.autostartFile()));
    EXPECT_THAT(lines(), Contains("debug|Setting start app at login to: false"));
}

TEST_F(DesktopEntries, TurningTheStartOffWhenItWasNeverOnChangesNothing) {
    setStartAtLogin(false, places);
    EXPECT_TRUE(userFiles().empty());
}

TEST_F(DesktopEntries, TheSchemeHandlerOpensLinksWithTheWholeProgramPathAndIsTheDefaultForTheScheme) {
    registerUrlScheme(true, places);
    registerUrlSchemeIcon(true, places);
    EXPECT_EQ(readText(places.urlSchemeHandlerFile()), urlSchemeHandlerEntry(places.program));
    EXPECT_EQ(launched(places.urlSchemeHandlerFile(), {"kestrane://login?code=7"}), "[kestrane://login?code=7]\n");

    // The desktop's own tool finds the handler through mimeapps.list in the test's folders.
    EXPECT_EQ(testing::ChildProcess::run({"sh", "-c",
                                          "xdg-mime query default x-scheme-handler/kestrane > '" +
                                              (folder.path() / "default").string() + "'"}),
              0);
    EXPECT_EQ(readText(folder.path() / "default"), "kestrane.desktop\n");

    const QImage icon(QString::fromStdString(places.urlSchemeIconFile().string()));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_THAT(lines(), Contains("debug|Configuring the deeplinks"));
    EXPECT_THAT(lines(), Contains("debug|Configuring the default icon"));
}

TEST_F(DesktopEntries, RemovingTakesAwayExactlyWhatWasWrittenWhenTheProductIsInstalledForEveryone) {
    installForEveryone();
    const std::string mine = "# kept\n[Default Applications]\ntext/html=firefox.desktop;\n";
    writeText(places.mimeAppsFile(), mine);
    writeText(places.dataHome / "applications" / "other.desktop", "[Desktop Entry]\n");
    const auto before = userFiles();

    registerUrlScheme(true, places);
    registerUrlSchemeIcon(true, places);
    EXPECT_NE(userFiles(), before);
    registerUrlScheme(false, places);
    registerUrlSchemeIcon(false, places);

    auto after = userFiles();
    // The folders the icon needed stay; nothing in them does.
    for (auto entry = after.begin(); entry != after.end();)
        entry = entry->second == "<folder>" && !before.contains(entry->first) ? after.erase(entry) : std::next(entry);
    EXPECT_EQ(after, before);
}

TEST_F(DesktopEntries, WithoutAnInstallationForEveryoneTheEntriesStayAfterExitSoLinksStillStartTheProgram) {
    registerUrlScheme(true, places);
    registerUrlSchemeIcon(true, places);
    const auto written = userFiles();
    registerUrlScheme(false, places);
    registerUrlSchemeIcon(false, places);
    EXPECT_EQ(userFiles(), written);
}

TEST_F(DesktopEntries, AFolderThatCannotBeMadeIsLoggedAndNothingIsWritten) {
    // A file where the folder would be: no folder can be made there, even by root.
    writeText(places.dataHome / "applications", "not a folder");
    writeText(places.configHome / "autostart", "not a folder");
    const auto before = userFiles();
    registerUrlScheme(true, places);
    setStartAtLogin(true, places);
    EXPECT_THAT(lines(), Contains("error|Can't write the registry at: " + (places.dataHome / "applications").string()));
    EXPECT_THAT(lines(), Contains("error|Can't write the registry at: " + (places.configHome / "autostart").string()));
    EXPECT_EQ(userFiles(), before) << "no association either, for a handler that is not there";
}

// Only the program of the installation whose entry is in the system's folders runs installed: a build tree's
// program on a machine where the package is installed writes its own entries as before.
TEST(RunsInstalled, OnlyTheProgramBesideTheSystemsEntryRunsInstalled) {
    ScratchFolder folder;
    const auto prefix = folder.path() / "usr";
    const auto installed = prefix / "lib" / "kestrane" / "Kestrane";
    const auto buildTree = folder.path() / "build" / "desktop" / "Kestrane";
    writeText(installed, "program");
    writeText(buildTree, "program");
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_symlink("../lib/kestrane/Kestrane", prefix / "bin" / "kestrane");
    writeText(folder.path() / "other" / "applications" / "kestrane.desktop", "x");
    struct Case {
        const char* what;
        std::filesystem::path program;
        bool entry;
        bool expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"the installed program", installed, true, true},
             {"through the link on PATH", prefix / "bin" / "kestrane", true, true},
             {"a build tree's program", buildTree, true, false},
             {"the package's files without its entry", installed, false, false},
         }) {
        std::filesystem::remove(prefix / "share" / "applications" / "kestrane.desktop");
        if (c.entry)
            writeText(prefix / "share" / "applications" / "kestrane.desktop", "x");
        DesktopEntryPlaces places;
        places.dataDirs = {folder.path() / "other", prefix / "share"};
        places.program = c.program;
        EXPECT_EQ(runsInstalled(places), c.expected) << c.what;
    }
}

TEST(DesktopEntryPlaces, TheFoldersComeFromTheEnvironmentWithTheStandardFallbacks) {
    ScratchFolder folder;
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.path() / "d").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("XDG_DATA_DIRS", "/a:relative:/b", 1);
    const auto places = DesktopEntryPlaces::current();
    EXPECT_EQ(places.dataHome, folder.path() / "d");
    EXPECT_EQ(places.configHome, folder.path() / ".config");
    EXPECT_EQ(places.dataDirs, (std::vector<std::filesystem::path>{"/a", "/b"}));
    EXPECT_EQ(places.program.filename(), "desktop_shell_tests");
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(DesktopEntryPlaces::current().dataDirs,
              (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
}

}  // namespace desktop_entries_test
}  // namespace kestrane::desktop
