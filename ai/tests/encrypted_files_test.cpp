/*
 * Checks the decryption of model files against fixtures with known plaintext, and the texts of the
 * failures. Intact files go through AesFile directly, which exposes the returned length and the
 * buffer; most failures go through failureOf, which turns an exception into its text. The suite
 * installs the test keys first, and the wrong-key test passes a key of its own instead.
 */
#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/ModelKeys.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/BytesRead.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace encrypted_files_test {

using kestrane::ai::testing::fixture;
using kestrane::testing::bytesReadByThisProcess;

std::vector<std::uint8_t> plainBytes(const char* name) {
    std::ifstream in(fixture("plain") / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A read that succeeds returns a text of its own, so a test expecting a failure shows that in its
// message.
std::string failureOf(const std::filesystem::path& path) {
    try {
        kestrane::sys::readDecryptedModelFile(path);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

class EncryptedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

struct RoundTrip {
    const char* encrypted;
    const char* plain;
    // Zero means that the size of the encrypted file is not checked.
    std::uint64_t fileSize;
};

TEST_F(EncryptedFiles, FilesMadeByOpensslDecryptToTheirPlaintext) {
    // Padding fills the last block, or adds a whole one when there is nothing to fill: 0 bytes
    // become 16, 17 become 32 and 32 become 48.
    const RoundTrip cases[] = {
        {"empty.dat", "empty.bin", 16},            // padding only
        {"two_blocks.dat", "two_blocks.bin", 48},  // whole blocks gain a block of padding
        {"seventeen.dat", "seventeen.bin", 32},   {"scale_by_two.dat", "scale_by_two.onnx", 0},
        {"pieces.dat", "pieces.bin", 3145744},  // read and decrypted in several pieces
    };
    for (const RoundTrip& trip : cases) {
        SCOPED_TRACE(trip.encrypted);
        const auto& keys = kestrane::ai::modelKeys();
        kestrane::sys::AesFile file(fixture(trip.encrypted), std::ios::binary | std::ios::in, true);
        std::vector<std::uint8_t> plaintext(100, 7);  // whatever it held before is replaced
        const std::int64_t length = file.readDecrypted(keys.key.data(), keys.iv.data(), plaintext);
        EXPECT_EQ(plaintext, plainBytes(trip.plain));
        EXPECT_EQ(length, static_cast<std::int64_t>(plaintext.size()));
        if (trip.fileSize != 0) {
            EXPECT_EQ(std::filesystem::file_size(fixture(trip.encrypted)), trip.fileSize);
        }
    }
}

TEST_F(EncryptedFiles, DamagedOrEmptyFilesFailWithOpensslsReason) {
    ScratchFolder folder;
    const std::string empty = folder.file("empty.dat");
    std::ofstream{empty};
    // rfind with position 0 can match only at the start, so this is a prefix test. Even an empty
    // plaintext takes 16 bytes when encrypted, so a file of zero bytes lacks its final block.
    EXPECT_EQ(failureOf(empty).rfind("AesCryptor::decrypt => OPENSSL error - error:", 0), 0u) << failureOf(empty);
    EXPECT_NE(failureOf(empty).find("wrong final block length"), std::string::npos) << failureOf(empty);
    EXPECT_NE(failureOf(fixture("corrupt.dat")).find("wrong final block length"), std::string::npos);

    // Same blocks under another key: the padding check fails.
    const std::vector<std::uint8_t> key(32, 1);
    // Key, IV and file are fixed, so the result is the same on each run; a random key would pass
    // the padding check about once in 256 tries.
    const std::vector<std::uint8_t> iv(16, 2);
    kestrane::sys::AesFile file(fixture("two_blocks.dat"), std::ios::binary | std::ios::in, true);
    std::vector<std::uint8_t> plaintext;
    try {
        file.readDecrypted(key.data(), iv.data(), plaintext);
        ADD_FAILURE() << "decrypted under the wrong key";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("bad decrypt"), std::string::npos) << failure.what();
    }
}

// A file over the limit is refused from its size, before any of it is read: a hostile 2 GiB file costs a
// stat, not a minute of reading and decrypting. Sparse files keep the test small.
TEST_F(EncryptedFiles, FilesOverTheLimitAreRefusedBeforeAnyOfThemIsRead) {
    ScratchFolder folder;
    const std::uint64_t limit = kestrane::sys::AesFile::maxFileBytes;
    ASSERT_EQ(limit, 256u << 20);
    // The smallest refused size comes first, then one of whole blocks, 2 GiB less a block, and 5
    // GiB, which does not fit in 32 bits.
    for (const std::uint64_t size : {limit + 1, limit + 16, (std::uint64_t{2} << 30) - 16, std::uint64_t{5} << 30}) {
        SCOPED_TRACE(size);
        const std::string path = folder.file("large.dat");
        { std::ofstream create(path); }
        std::filesystem::resize_file(path, size);
        const std::uint64_t before = bytesReadByThisProcess();
        const std::string failure = failureOf(path);
        // The counter covers the whole process, so 64 KiB are left for reads that have nothing to
        // do with the file.
        EXPECT_LT(bytesReadByThisProcess() - before, 64u * 1024);
        EXPECT_EQ(failure, "AesFile::readDecrypted => " + path + " holds " + std::to_string(size) +
                               " bytes; voice files are limited to 256 MiB (268435456 bytes)");
    }
}

TEST_F(EncryptedFiles, MissingFilesAndFoldersFailWithTheFileErrorText) {
    const std::filesystem::path missing = fixture("no_such_file.dat");
    EXPECT_EQ(failureOf(missing).rfind("File::read: error reading file - " + missing.string() + " => ", 0), 0u);
    EXPECT_NE(failureOf(missing).find(" - No such file or directory"), std::string::npos) << failureOf(missing);
    // Linux lets a folder be opened for reading, so it needs a refusal of its own.
    const std::string folder = failureOf(fixture("dtln"));
    EXPECT_NE(folder.find("not a regular file"), std::string::npos) << folder;
}

}  // namespace encrypted_files_test
