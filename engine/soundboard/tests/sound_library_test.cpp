/*
 * The tests check how the library maps a sound's id to one entry and how long that entry lives.
 * Adding a sound derives the handle from the id, decodes the file and keeps the entry; later
 * lookups go through the handle and come back empty when it is unknown. Sound files are written to
 * the rig's folder, and expiry follows the rig's clock, which moves only when a test advances it.
 */
#include "SoundboardRig.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;

namespace sound_library_test {

TEST(SoundHandle, IsTheFnv1aHashOfTheText) {
    struct Case {
        std::string_view text;
        SoundHandle expected;
    };
    // These are the well-known 64-bit results. Multiplying before the XOR, as plain FNV-1 does,
    // would give other values for the non-empty texts.
    for (const Case& c :
         {Case{"", 0xcbf29ce484222325ULL}, Case{"a", 0xaf63dc4c8601ec8cULL}, Case{"foobar", 0x85944171f73967e8ULL}}) {
        EXPECT_EQ(makeSoundHandle(c.text), c.expected) << c.text;
    }
    // The hash covers the bytes as they are, so ids that differ only in case are separate sounds.
    EXPECT_NE(makeSoundHandle("Sound"), makeSoundHandle("sound"));
}

TEST(SoundLibrary, DecodesAFileOnceForRepeatedAdds) {
    PlayerRig rig;
    const auto path = rig.folder.path() / "tone.wav";
    writeSineWav(path, 440.0, 0.5);
    const SoundHandle first = rig.library.addSound("tone", path, rigSampleRate);
    // A second decode would pick up the new content.
    writeSineWav(path, 440.0, 0.25);
    EXPECT_EQ(rig.library.addSound("tone", path, rigSampleRate), first);
    EXPECT_EQ(rig.library.size(), 1u);
    // Half a second was decoded by the first add. Reading the file again would have given a
    // quarter of a second, half as many frames.
    EXPECT_EQ(rig.library.getSound(first)->getSoundFile().getFrameCount(),
              static_cast<std::uint64_t>(rigSampleRate / 2));
}

TEST(SoundLibrary, ChangedPathOrRateIsLoggedAndTakenWithoutReloading) {
    PlayerRig rig;
    // The capture has to exist before the second add, which writes the warnings.
    EngineLogCapture log;
    const auto first = rig.folder.path() / "one.wav";
    const auto second = rig.folder.path() / "two.wav";
    writeSineWav(first, 440.0, 0.5);
    writeSineWav(second, 440.0, 0.25);
    const SoundHandle handle = rig.library.addSound("tone", first, rigSampleRate);
    // The handle depends on the id alone, so another path and rate still lead to the same entry.
    EXPECT_EQ(rig.library.addSound("tone", second, 44100), handle);
    EXPECT_TRUE(log.contains("WARNING: Soundboard entry tone had a different path. It'll get overwritten"));
    EXPECT_TRUE(log.contains("WARNING: Soundboard entry tone had a different sample rate. It'll get overwritten"));
    const auto entry = rig.library.getSound(handle);
    EXPECT_EQ(entry->getPath(), second);
    EXPECT_EQ(entry->getSampleRate(), 44100);
    // Path and rate now describe the second file, while the audio is still the half second from
    // the first.
    EXPECT_EQ(entry->getSoundFile().getFrameCount(), static_cast<std::uint64_t>(rigSampleRate / 2));
}

TEST(SoundLibrary, RefusesFilesItCannotPlay) {
    PlayerRig rig;
    EXPECT_THROW(rig.library.addSound("missing", rig.folder.path() / "missing.wav", rigSampleRate),
                 kestrane::exceptions::FileNotFoundException);
    const auto text = rig.folder.path() / "notes.wav";
    // The name ends in .wav, so the refusal has to come from the content.
    writeBytes(text, "not a sound at all, just some words");
    EXPECT_THROW(rig.library.addSound("notes", text, rigSampleRate), kestrane::exceptions::SoundboardFileException);
    // An entry whose file fails to decode stays in the library, not loaded, for the next add to retry.
    const auto empty = rig.folder.path() / "empty.wav";
    // This is a WAV with no frames at all: its format can be read, but there is nothing to play.
    writeBytes(empty, makeFloatWav(1, rigSampleRate, {}));
    EXPECT_ANY_THROW(rig.library.addSound("empty", empty, rigSampleRate));
    // The failed add returned no handle, so it is computed from the id.
    const auto entry = rig.library.getSound(makeSoundHandle("empty"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getState(), SoundLoadState::NotLoaded);
}

TEST(SoundLibrary, LooksUpOnlyWhatWasAdded) {
    PlayerRig rig;
    EXPECT_FALSE(rig.library.getSound(makeSoundHandle("never")));
    // 0 is the answer for an unknown id, so callers can test the handle against it.
    EXPECT_EQ(rig.library.findHandle("never"), 0u);
    const SoundOptions options = rig.sound("tone", 440.0);
    EXPECT_EQ(rig.library.findHandle(rig.library.getSound(options.fileHandle)->getId()), options.fileHandle);
    rig.library.removeSound(options.fileHandle);
    EXPECT_FALSE(rig.library.getSound(options.fileHandle));
}

TEST(SoundLibrary, ReleasesIdleEntriesAfterTheExpiryTime) {
    PlayerRig rig;
    const SoundOptions idle = rig.sound("idle", 440.0);
    const SoundOptions held = rig.sound("held", 550.0);
    // This extra reference is what keeps the entry from being purged, although it is as old as the
    // idle one.
    const auto holder = rig.library.getSound(held.fileHandle);  // as a playing sound holds it

    rig.clock.now += 14;
    EXPECT_EQ(rig.library.purgeExpired(), 0u);
    // An age of exactly 15 already counts as expired; 14 did not.
    rig.clock.now += 1;
    EXPECT_EQ(rig.library.purgeExpired(), 1u);
    EXPECT_FALSE(rig.library.getSound(idle.fileHandle));
    EXPECT_TRUE(rig.library.getSound(held.fileHandle));

    // With expiry off even an entry far older than 15 stays.
    rig.library.setExpiryEnabled(false);
    const SoundOptions again = rig.sound("again", 660.0);
    rig.clock.now += 100;
    EXPECT_EQ(rig.library.purgeExpired(), 0u);
    EXPECT_TRUE(rig.library.getSound(again.fileHandle));
}

}  // namespace sound_library_test
