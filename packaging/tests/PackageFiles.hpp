#pragma once

// The package this tree built, and what the package tests do with it.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrane::packaging {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::readText;

// The package the package tree built; KESTRANE_PACKAGE_FOLDER names another tree's folder.
inline std::string packageFile() {
    const std::filesystem::path built = KESTRANE_PACKAGE_FILE;
    const char* folder = std::getenv("KESTRANE_PACKAGE_FOLDER");
    return (folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) / built.filename() : built).string();
}
inline const std::string kPackage = packageFile();

// The program's output (and its error output) as one text; its exit status in `status`.
inline std::string outputOf(const std::vector<std::string>& command, const std::filesystem::path& folder,
                            int* status = nullptr) {
    const auto log = folder / "command.log";
    std::filesystem::remove(log);
    const int result = testing::ChildProcess::run(command, log);
    if (status != nullptr)
        *status = result;
    return readText(log);
}

inline std::vector<std::string> linesStartingWith(const std::string& text, const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const auto& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
    }
    return found;
}

// The package unpacked into `folder`/root, as dpkg would put it below /.
inline std::filesystem::path unpacked(const std::filesystem::path& folder) {
    const auto root = folder / "root";
    std::filesystem::create_directories(root);
    EXPECT_TRUE(std::filesystem::is_regular_file(kPackage)) << kPackage << " is missing: make package builds it";
    EXPECT_EQ(testing::ChildProcess::run({"dpkg-deb", "-x", kPackage, root.string()}), 0);
    // Other users reach it, as they reach /usr.
    for (auto path = root; path != folder.parent_path(); path = path.parent_path())
        ::chmod(path.c_str(), 0755);
    return root;
}

// The paths of the package's files, as they lie below /.
inline std::vector<std::filesystem::path> packagedFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::istringstream listing(
        outputOf({"sh", "-c", std::string("dpkg-deb --fsys-tarfile '") + kPackage + "' | tar -t"}, folder));
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.back() != '/')
            files.emplace_back(line.substr(line.find('/')));
    }
    return files;
}

// The processes whose program file lies below `root`.
inline std::vector<std::string> programsRunningFrom(const std::filesystem::path& root) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable).string();
        if (!unreadable && exe.rfind(root.string() + "/", 0) == 0)
            found.push_back(entry.path().filename().string() + " " + exe);
    }
    return found;
}

}  // namespace kestrane::packaging
