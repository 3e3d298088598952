#include "kestrane/core/ContentPath.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <gtest/gtest.h>

namespace {

using kestrane::core::resolveContentPath;
using kestrane::exceptions::IncorrectFormatException;

TEST(ContentPath, RelativeNamesResolveInsideTheContentFolder) {
    EXPECT_EQ(resolveContentPath("/content", "voice.xml"), std::filesystem::path("/content/voice.xml"));
    EXPECT_EQ(resolveContentPath("/content", "sounds\\rain.wav"), std::filesystem::path("/content/sounds/rain.wav"));
    EXPECT_EQ(resolveContentPath("/content", "a/..b/c..d.wav"), std::filesystem::path("/content/a/..b/c..d.wav"));
    EXPECT_EQ(resolveContentPath("relative", "x.wav"), std::filesystem::path("relative/x.wav"));
}

TEST(ContentPath, NamesThatLeaveTheFolderAreRefused) {
    for (const char* name : {"", "/etc/passwd", "\\share\\x", "C:\\x.wav", "c:x.wav", "..", "../x", "a/../../x", "a\\..\\x", "a/.."}) {
        try {
            resolveContentPath("/content", name);
            ADD_FAILURE() << name << " accepted";
        } catch (const IncorrectFormatException& error) {
            EXPECT_NE(std::string(error.what()).find("content folder"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
