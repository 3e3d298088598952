#include "kestrane/ai/AesFile.hpp"
#include "kestrane/ai/ModelKeys.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using kestrane::ai::testing::fixture;

std::vector<std::uint8_t> plainBytes(const char* name) {
    std::ifstream in(fixture("plain") / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    std::uint64_t fileSize;
};

TEST_F(EncryptedFiles, FilesMadeByOpensslDecryptToTheirPlaintext) {
    const RoundTrip cases[] = {
        {"empty.dat", "empty.bin", 16},            // padding only
        {"two_blocks.dat", "two_blocks.bin", 48},  // whole blocks gain a block of padding
        {"seventeen.dat", "seventeen.bin", 32},
        {"scale_by_two.dat", "scale_by_two.onnx", 0},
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
    EXPECT_EQ(failureOf(empty).rfind("AesCryptor::decrypt => OPENSSL error - error:", 0), 0u) << failureOf(empty);
    EXPECT_NE(failureOf(empty).find("wrong final block length"), std::string::npos) << failureOf(empty);
    EXPECT_NE(failureOf(fixture("corrupt.dat")).find("wrong final block length"), std::string::npos);

    // Same blocks under another key: the padding check fails.
    const std::vector<std::uint8_t> key(32, 1);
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

TEST_F(EncryptedFiles, MissingFilesAndFoldersFailWithTheFileErrorText) {
    const std::filesystem::path missing = fixture("no_such_file.dat");
    EXPECT_EQ(failureOf(missing).rfind("File::read: error reading file - " + missing.string() + " => ", 0), 0u);
    EXPECT_NE(failureOf(missing).find(" - No such file or directory"), std::string::npos) << failureOf(missing);
    const std::string folder = failureOf(fixture("dtln"));
    EXPECT_NE(folder.find("not a regular file"), std::string::npos) << folder;
}

}  // namespace
