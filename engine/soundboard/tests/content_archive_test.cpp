/*
 * Tests an archive that serves the entries of several in-memory zip packages under one set of
 * names. Packages are built with makeZip, in places damaged afterwards, then added and read back
 * by name. Two pieces of state decide what a read returns: the order of the containers, and a
 * cache of entries already read, which outlives the container an entry came from. Clearing the
 * cache makes later reads depend on the containers alone. A broken zip structure or a forbidden
 * name is refused when the package is added, damaged entry data when the entry is read.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include "kestrane/testing/ZipWriter.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace content_archive_test {

using namespace kestrane::soundboard;
using namespace kestrane::testing;
using kestrane::exceptions::IncorrectFormatException;

// "hello, package" in base64.
constexpr const char* helloBase64 = "aGVsbG8sIHBhY2thZ2U=";

// Indexing rewrites names: a backslash becomes a slash, and the ".b64" before an extension is
// dropped because the content is served decoded. The entry stored as greeting.b64.txt is therefore
// known as greeting.txt alone.
TEST(ContentArchive, IndexesAndReadsAPackagesEntries) {
    ProtectedContentArchive archive;
    const std::string sound(100000, 's');
    archive.addContainer(makeZip({{"voice.json", "{\"voice\": 1}"},
                                  {"sound.wav", sound},
                                  {"greeting.b64.txt", helloBase64},
                                  {"sounds\\windows.wav", "from a Windows tool"}}));

    // The names come back sorted, not in the order they were zipped. '.' sorts before 's', so
    // sound.wav precedes sounds/windows.wav.
    EXPECT_EQ(archive.entryNames(),
              (std::vector<std::string>{"greeting.txt", "sound.wav", "sounds/windows.wav", "voice.json"}));
    EXPECT_EQ(archive.readEntry("voice.json"), "{\"voice\": 1}");
    EXPECT_EQ(archive.readEntry("sound.wav"), sound);
    EXPECT_TRUE(archive.contains("greeting.txt"));
    EXPECT_FALSE(archive.contains("greeting.b64.txt"));
    EXPECT_EQ(archive.readEntry("greeting.txt"), "hello, package");
    EXPECT_EQ(archive.readEntry("sounds/windows.wav"), "from a Windows tool");
    // A requested name goes through the same slash rule as an indexed one, so both spellings reach
    // the entry.
    EXPECT_EQ(archive.readEntry("sounds\\windows.wav"), "from a Windows tool");
    // A missing entry reads as an empty string and does not throw; contains() tells it apart from
    // an entry that is empty.
    EXPECT_EQ(archive.readEntry("missing.wav"), "");
    EXPECT_FALSE(archive.contains("missing.wav"));
}

TEST(ContentArchive, ServesReadEntriesFromItsCacheUntilCleared) {
    ProtectedContentArchive archive;
    const std::int32_t id = archive.addContainer(makeZip({{"a.wav", "A"}}));
    const std::string& first = archive.readEntry("a.wav");
    // Equal addresses show that the second read returns the cached string itself, not another
    // copy. The reference must not be used after clearCache().
    EXPECT_EQ(&archive.readEntry("a.wav"), &first);
    ASSERT_TRUE(archive.removeContainer(id));
    EXPECT_TRUE(archive.contains("a.wav")) << "the cache still holds it";
    archive.clearCache();
    EXPECT_FALSE(archive.contains("a.wav"));
    EXPECT_EQ(archive.readEntry("a.wav"), "");
    // The id was spent by the first removal, so removing it again reports false.
    EXPECT_FALSE(archive.removeContainer(id));
}

TEST(ContentArchive, TheContainerAddedLastWinsAndAReaddedCopyMovesToTheEnd) {
    ProtectedContentArchive archive;
    const std::string first = makeZip({{"x.wav", "first"}, {"only-first.wav", "1"}});
    const std::string second = makeZip({{"x.wav", "second"}});
    const std::int32_t firstId = archive.addContainer(first);
    const std::int32_t secondId = archive.addContainer(second);
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(archive.readEntry("x.wav"), "second");
    // The cache can answer for a name regardless of the containers, so "second" is dropped before
    // the order is changed and x.wav is looked up afresh.
    archive.clearCache();

    // Adding identical bytes again returns the old id and leaves two containers, but the package
    // now counts as added last, so its x.wav wins.
    EXPECT_EQ(archive.addContainer(first), firstId);
    EXPECT_EQ(archive.containerCount(), 2u);
    EXPECT_EQ(archive.readEntry("x.wav"), "first");
    EXPECT_EQ(archive.readEntry("only-first.wav"), "1");
}

TEST(ContentArchive, EqualSizeAndEqualChecksumIsNoCopyWhenTheBytesDiffer) {
    // The same entry names, sizes and CRC set, swapped between the entries: equal length, equal XOR of
    // the CRCs, different packages.
    const std::string one = makeZip({{"a.wav", "first-data"}, {"b.wav", "other-data"}}, false);
    // Both contents are ten bytes long and are stored uncompressed, so swapping them keeps the
    // zip's length. A duplicate test that stopped at length and checksum would return oneId here,
    // and a.wav would still read "first-data".
    const std::string two = makeZip({{"a.wav", "other-data"}, {"b.wav", "first-data"}}, false);
    ASSERT_EQ(one.size(), two.size());
    ASSERT_NE(one, two);

    ProtectedContentArchive archive;
    const std::int32_t oneId = archive.addContainer(one);
    const std::int32_t twoId = archive.addContainer(two);
    EXPECT_NE(oneId, twoId);
    EXPECT_EQ(archive.containerCount(), 2u);
    EXPECT_EQ(archive.readEntry("a.wav"), "other-data");
}

TEST(ContentArchive, RefusesWhatIsNoReadableZipAndKeepsItsContainers) {
    ProtectedContentArchive archive;
    const std::int32_t kept = archive.addContainer(makeZip({{"kept.wav", "k"}}));
    std::string cutOff = makeZip({{"a.wav", std::string(5000, 'a')}});
    // A zip's central directory stands at its end, so halving the data loses the directory while
    // the local header at the start stays intact.
    cutOff.resize(cutOff.size() / 2);
    for (const std::string& bad :
         {std::string("not a zip at all"), std::string("PK\x03\x04garbage", 11), cutOff, std::string()}) {
        EXPECT_THROW(archive.addContainer(bad), IncorrectFormatException);
    }
    EXPECT_EQ(archive.containerCount(), 1u);
    EXPECT_EQ(archive.readEntry("kept.wav"), "k");
    // Four refused adds lie between the two accepted ones, yet the ids are consecutive.
    EXPECT_EQ(archive.addContainer(makeZip({{"next.wav", "n"}})), kept + 1) << "failed adds take no id";
}

TEST(ContentArchive, RefusesAPackageNamingEntriesOutsideItself) {
    // The names cover climbing out at once, climbing out after a descent (sounds/../.. ends one
    // level above the root), absolute paths and a drive letter. The backslash forms matter because
    // backslashes are read as separators.
    for (const char* name : {"../escape.wav", "sounds/../../escape.wav", "/etc/passwd", "\\absolute.wav",
                             "C:\\drive.wav", "..\\escape.wav"}) {
        SCOPED_TRACE(name);
        ProtectedContentArchive archive;
        // The harmless entry comes first, so a count of zero shows that one bad name refuses the
        // whole package, not just its own entry.
        EXPECT_THROW(archive.addContainer(makeZip({{"fine.wav", "f"}, {name, "x"}})), IncorrectFormatException);
        EXPECT_EQ(archive.containerCount(), 0u);
    }
}

// Sets the uncompressed size of the (only) entry in its local and central headers.
void setUncompressedSize(std::string& zip, std::uint32_t size) {
    // The size field lies 22 bytes into a local header and 24 bytes into a central one. Both are
    // changed so that the headers agree. memcpy writes the host's byte order, which must be
    // little-endian as zip fields are.
    std::memcpy(zip.data() + zip.find(std::string("PK\x03\x04", 4)) + 22, &size, 4);
    std::memcpy(zip.data() + zip.find(std::string("PK\x01\x02", 4)) + 24, &size, 4);
}

TEST(ContentArchive, ADamagedEntryFailsItsReadInsteadOfDeliveringWrongBytes) {
    const std::string content(3000, 'c');
    {
        std::string zip = makeZip({{"crc.wav", content}}, false);
        // The content can be found in the zip because it is stored uncompressed; offset 1500 falls
        // in the middle of its 3000 bytes.
        zip[zip.find(content) + 1500] = 'X';  // stored data no longer matches its CRC
        ProtectedContentArchive archive;
        // Adding succeeds although the data is damaged: entry contents are first checked when they
        // are read.
        archive.addContainer(zip);
        EXPECT_THROW(archive.readEntry("crc.wav"), IncorrectFormatException);
    }
    {
        std::string zip = makeZip({{"short.wav", content}}, false);
        setUncompressedSize(zip, static_cast<std::uint32_t>(content.size() + 100));  // beyond the stored data
        ProtectedContentArchive archive;
        archive.addContainer(zip);
        EXPECT_THROW(archive.readEntry("short.wav"), IncorrectFormatException);
    }
}

// What an entry's refusal says, or "" when the read went through.
std::string refusalOf(ProtectedContentArchive& archive, const std::string& name, std::uint64_t sizeLimit) {
    try {
        archive.readEntry(name, sizeLimit);
        return "";
    } catch (const IncorrectFormatException& refused) {
        // Other exception types pass through and fail the test that called this.
        return refused.what();
    }
}

// A zip bomb: an entry declaring more than the caller's limit is refused from its declared size before
// anything is inflated, and one whose data runs past the size it declares is cut off there and fails its
// CRC.
TEST(ContentArchive, EntriesAreBoundedByTheirDeclaredSizeAndNeverInflatedBeyondIt) {
    const std::string document(3000, 'd');
    {
        std::string zip = makeZip({{"voice.xml", document}});
        // The declared size is 1 << 30 = 1073741824 bytes against a limit of 16 * 1024 * 1024 =
        // 16777216, the two numbers expected in the message.
        setUncompressedSize(zip, 1u << 30);
        ProtectedContentArchive archive;
        archive.addContainer(zip);
        EXPECT_NE(refusalOf(archive, "voice.xml", 16 * 1024 * 1024)
                      .find("too large: 1073741824 bytes, more than the limit of 16777216"),
                  std::string::npos);
    }
    {
        ProtectedContentArchive archive;
        // Base64 turns 4 characters into 3 bytes, so these 4000 characters decode to 3000 bytes: a
        // limit of 2999 refuses them and 3000 lets them through.
        archive.addContainer(makeZip({{"voice.b64.xml", std::string(4000, 'A')}}));
        EXPECT_NE(refusalOf(archive, "voice.xml", 2999).find("too large: 3000 bytes"), std::string::npos)
            << "counted decoded";
        EXPECT_EQ(refusalOf(archive, "voice.xml", 3000), "");
        EXPECT_NE(refusalOf(archive, "voice.xml", 100).find("too large"), std::string::npos) << "also when cached";
    }
    {
        std::string zip = makeZip({{"long.wav", document}});
        // Reading stops after the declared 1000 of 3000 bytes, and the CRC of that part cannot
        // match the one stored for the whole.
        setUncompressedSize(zip, 1000);
        ProtectedContentArchive archive;
        archive.addContainer(zip);
        EXPECT_NE(refusalOf(archive, "long.wav", ProtectedContentArchive::noSizeLimit).find("CRC error"),
                  std::string::npos);
    }
}

// A package's entries together inflate to at most maxInflatedBytes until the cache is cleared.
TEST(ContentArchive, WhatAPackageInflatesToInAllIsBounded) {
    // 100 MB and 40 MB each fit under the 128 MB bound, but together they make 140 MB, so the
    // second read is the one refused. Zeros keep the zip itself small.
    const std::size_t large = 100u * 1024 * 1024;
    ProtectedContentArchive archive;
    archive.addContainer(
        makeZip({{"first.wav", std::string(large, '\0')}, {"second.wav", std::string(40u * 1024 * 1024, '\0')}}));
    EXPECT_EQ(archive.readEntry("first.wav").size(), large);
    EXPECT_NE(refusalOf(archive, "second.wav", ProtectedContentArchive::noSizeLimit)
                  .find("beyond the limit of 128 MB inflated"),
              std::string::npos);
    // Clearing also resets the running total, so the 40 MB entry now fits by itself.
    archive.clearCache();
    EXPECT_EQ(refusalOf(archive, "second.wav", ProtectedContentArchive::noSizeLimit), "");
}

TEST(ContentArchive, ZipResultsAreNamed) {
    const struct {
        int code;
        const char* name;
    } codes[] = {{-1, "errno"},          {-100, "end of list of file"}, {-102, "parameter error"},
                 {-103, "bad zip file"}, {-104, "internal error"},      {-105, "CRC error"},
                 {-106, "bad password"}, {-101, "unknown error"}};
    EXPECT_NO_THROW(checkZipResult(0, "context: "));
    // -101 belongs to no named result and stands for the fallback text.
    for (const auto& [code, name] : codes) {
        try {
            checkZipResult(code, "context: ");
            ADD_FAILURE() << code << " passed";
        } catch (const IncorrectFormatException& failure) {
            EXPECT_EQ(std::string(failure.what()), std::string("context: ") + name);
        }
    }
}

TEST(ContentArchive, RecognisesZipDataByItsLocalHeader) {
    EXPECT_TRUE(isZipData(makeZip({{"a", "b"}})));
    // Three bytes are one short of the four-byte local header signature.
    EXPECT_FALSE(isZipData("PK\x03"));
    EXPECT_FALSE(isZipData("<voice/>"));
    EXPECT_FALSE(isZipData(""));
}

}  // namespace content_archive_test
