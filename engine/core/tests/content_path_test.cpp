/*
 * Checks how a name is resolved against a content folder: names that stay inside give a path, and
 * those that leave it throw. The first two tests use folder names that need not exist, while the
 * last builds real files and links in a scratch folder, because links can only be followed on
 * disk.
 */
#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/Exceptions.hpp"

#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace content_path_test {

using kestrane::core::resolveContentPath;
using kestrane::exceptions::IncorrectFormatException;

TEST(ContentPath, RelativeNamesResolveInsideTheContentFolder) {
    EXPECT_EQ(resolveContentPath("/content", "voice.xml"), std::filesystem::path("/content/voice.xml"));
    EXPECT_EQ(resolveContentPath("/content", "sounds\\rain.wav"), std::filesystem::path("/content/sounds/rain.wav"));
    // Two dots are refused only as a whole path component; inside a longer name they are ordinary
    // characters.
    EXPECT_EQ(resolveContentPath("/content", "a/..b/c..d.wav"), std::filesystem::path("/content/a/..b/c..d.wav"));
    EXPECT_EQ(resolveContentPath("relative", "x.wav"), std::filesystem::path("relative/x.wav"));
}

TEST(ContentPath, NamesThatLeaveTheFolderAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the characters after an embedded NUL, which a plain literal would lose
    // when turned into a string. The list also covers both slash styles and drive prefixes, and
    // "a/..", which leads back to the content folder itself.
    for (const std::string& name : {""s, "..\0x"s, "a\0/../../x"s, "/etc/passwd"s, "\\share\\x"s, "C:\\x.wav"s,
                                    "c:x.wav"s, ".."s, "../x"s, "a/../../x"s, "a\\..\\x"s, "a/.."s}) {
        // Caught by hand instead of with EXPECT_THROW so that the message can be checked too.
        try {
            resolveContentPath("/content", name);
            ADD_FAILURE() << name.c_str() << " accepted";
        } catch (const IncorrectFormatException& error) {
            EXPECT_NE(std::string(error.what()).find("content folder"), std::string::npos) << error.what();
        }
    }
}

TEST(ContentPath, SymbolicLinksOutOfTheFolderAreRefused) {
    ScratchFolder scratch;
    const auto content = scratch.path() / "content";
    const auto outside = scratch.path() / "outside";
    std::filesystem::create_directories(content / "inner");
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "evil.xml") << "<x/>";
    std::ofstream(content / "inner" / "good.xml") << "<x/>";
    std::filesystem::create_directory_symlink(outside, content / "escape-dir");
    std::filesystem::create_symlink("/etc/passwd", content / "passwd");
    // This link points back inside, so it is allowed, and the result expected below keeps the
    // link's own spelling rather than its target.
    std::filesystem::create_directory_symlink(content / "inner", content / "alias");

    EXPECT_THROW(resolveContentPath(content, "escape-dir/evil.xml"), IncorrectFormatException);
    EXPECT_THROW(resolveContentPath(content, "passwd"), IncorrectFormatException);
    // Links that stay inside, and names of files that do not exist yet, are fine.
    EXPECT_EQ(resolveContentPath(content, "alias/good.xml"), content / "alias/good.xml");
    EXPECT_EQ(resolveContentPath(content, "new/later.wav"), content / "new/later.wav");
}

}  // namespace content_path_test
