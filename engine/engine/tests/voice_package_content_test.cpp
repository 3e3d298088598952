/*
 * Checks who may read a voice package's entries and when: beginLoad opens the archive and returns
 * a Load, and readEntry gives data while that object lives, on the thread that began the load.
 * Other reads get an empty string, while broken archives and damaged entries throw.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/engine/VoicePackageContent.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace voice_package_content_test {

using kestrane::core::VoicePackageContent;
using kestrane::testing::makeZip;

// The start text differs from the empty answer the caller expects, so an unwritten result can't
// pass for it; join completes the write before seen is read.
std::string readOnOtherThread(VoicePackageContent& content, std::string_view name) {
    std::string seen = "not asked";
    std::thread([&] { seen = std::string(content.readEntry(name)); }).join();
    return seen;
}

TEST(VoicePackageContent, OnlyTheLoadingThreadSeesThePackageAndOnlyWhileItLoads) {
    VoicePackageContent content;
    const std::string package = makeZip({{"robot.xml", "<doc/>"}, {"sounds/beep.wav", "RIFF-bytes"}});
    {
        const VoicePackageContent::Load load = content.beginLoad(package);
        EXPECT_TRUE(load.holdsContainer());
        EXPECT_EQ(content.readEntry("sounds/beep.wav"), "RIFF-bytes");
        EXPECT_EQ(content.readEntry("sounds\\beep.wav"), "RIFF-bytes");
        EXPECT_EQ(content.readEntry("missing.wav"), "");
        EXPECT_EQ(readOnOtherThread(content, "sounds/beep.wav"), "");
    }
    EXPECT_EQ(content.readEntry("sounds/beep.wav"), "") << "the archive is empty again after the load";
}

TEST(VoicePackageContent, AVoiceDocumentIsNoContainer) {
    VoicePackageContent content;
    const VoicePackageContent::Load load = content.beginLoad("<?xml version=\"1.0\"?><Voice/>");
    EXPECT_FALSE(load.holdsContainer());
    EXPECT_EQ(content.readEntry("robot.xml"), "");
}

TEST(VoicePackageContent, UnreadablePackagesAndDamagedEntriesAreRefused) {
    VoicePackageContent content;
    std::string truncated = makeZip({{"robot.xml", std::string(4000, 'v')}}, false);
    // A zip's central directory stands at its end, so cutting off the second half removes it and
    // beginLoad itself throws.
    truncated.resize(truncated.size() / 2);
    EXPECT_THROW((void)content.beginLoad(truncated), kestrane::exceptions::IncorrectFormatException);

    std::string damaged = makeZip({{"robot.xml", std::string(64, 'v')}}, false);
    // The run of 64 is found in the entry's data, not its name. The directory stays intact, so
    // beginLoad succeeds and readEntry throws.
    damaged[damaged.find(std::string(64, 'v'))] = 'w';  // stored data no longer matches its CRC
    const VoicePackageContent::Load load = content.beginLoad(damaged);
    EXPECT_THROW((void)content.readEntry("robot.xml"), kestrane::exceptions::IncorrectFormatException);
}

}  // namespace voice_package_content_test
