#include "kestrane/soundboard/StreamTools.hpp"
#include "kestrane/soundboard/XorDeobfuscationStreamBuf.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>

namespace stream_tools_test {

using namespace kestrane::soundboard;

constexpr std::string_view key = "0123456789abcdefghijklmno";

// The bytes wrap modulo 256 and repeat only after 256 positions, so a read from a slightly wrong
// position does not match by chance.
std::string plainBytes() {
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// The key index follows the absolute position: byte 333 uses key[8], as the key has 25 characters.
std::string obfuscated(const std::string& plain) {
    std::string bytes = plain;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

class XorStream : public ::testing::Test {
protected:
    // Members initialise in this order and each needs the one before it; reordering them would use
    // an unbuilt object.
    std::string plain = plainBytes();
    std::istringstream source{obfuscated(plain)};
    XorDeobfuscationStreamBuf buffer{source.rdbuf(), key};
    std::istream stream{&buffer};
};

TEST_F(XorStream, ABulkReadGivesThePlainBytes) {
    std::string read(plain.size(), '\0');
    stream.read(read.data(), static_cast<std::streamsize>(read.size()));
    EXPECT_EQ(read, plain);
}

TEST_F(XorStream, SingleCharactersGiveThePlainBytes) {
    std::string read;
    for (char c; stream.get(c);)
        read += c;
    EXPECT_EQ(read, plain);
}

TEST_F(XorStream, MixedReadsAfterSeeksKeepTheKeyOnTheFilesPositions) {
    const auto expectAt = [&](std::size_t position, std::size_t count) {
        std::string read(count, '\0');
        stream.read(read.data(), static_cast<std::streamsize>(count));
        EXPECT_EQ(read, plain.substr(position, count)) << "at " << position;
    };
    stream.seekg(333);
    expectAt(333, 40);
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[373]));
    stream.seekg(-100, std::ios::end);
    expectAt(900, 7);
    stream.seekg(5, std::ios::cur);
    expectAt(912, 30);
    stream.seekg(1);
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[1]));
    // Positions 2 to 25 cross the key's wrap: byte 25 uses key[0] again.
    expectAt(2, 24);
}

TEST_F(XorStream, SeekingToTheCurrentPositionKeepsAPeekedCharacterAndElsewhereDropsIt) {
    stream.seekg(10);
    EXPECT_EQ(stream.peek(), static_cast<unsigned char>(plain[10]));
    EXPECT_EQ(stream.tellg(), 10);
    stream.seekg(10);
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[10]));
    EXPECT_EQ(stream.peek(), static_cast<unsigned char>(plain[11]));
    stream.seekg(20);
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[20]));
    EXPECT_EQ(stream.peek(), static_cast<unsigned char>(plain[21]));
    // The peeked character is not consumed, so the position is still 21 and the seek lands on 23.
    stream.seekg(2, std::ios::cur);
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[23]));
}

TEST_F(XorStream, TheEndGivesEndOfFileAndShortReads) {
    stream.seekg(-3, std::ios::end);
    char tail[10];
    stream.read(tail, 10);
    EXPECT_EQ(stream.gcount(), 3);
    EXPECT_EQ(std::string(tail, 3), plain.substr(997));
    // The short read set eofbit and failbit; without clearing them, get() would fail without
    // asking the buffer.
    stream.clear();
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
}

TEST_F(XorStream, EmptyOrNullReadsReadNothing) {
    char target[4];
    EXPECT_EQ(buffer.sgetn(target, 0), 0);
    EXPECT_EQ(buffer.sgetn(nullptr, 4), 0);
    // Still byte 0, so neither call above moved the position.
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(plain[0]));
}

TEST(XorStreamKey, MustNotBeEmpty) {
    std::istringstream source("x");
    EXPECT_THROW(XorDeobfuscationStreamBuf(source.rdbuf(), ""), std::invalid_argument);
}

// ---- Memory streams ----

class MemoryStream : public ::testing::Test {
protected:
    // Declared before the stream, so the block is filled before its address is passed on and
    // outlives the stream.
    std::string bytes = plainBytes();
    std::unique_ptr<std::istream> stream = makeMemoryStream(bytes.data(), bytes.size());
};

TEST_F(MemoryStream, SeeksStayInsideTheBlock) {
    // Seeks go to the buffer directly because seekg would not return the resulting position.
    std::streambuf& buffer = *stream->rdbuf();
    const auto refused = std::streampos(std::streamoff(-1));
    EXPECT_EQ(buffer.pubseekoff(-1000, std::ios::end, std::ios::in), 0);
    EXPECT_EQ(buffer.pubseekoff(10, std::ios::cur, std::ios::in), 10);
    EXPECT_EQ(buffer.pubseekoff(-1001, std::ios::end, std::ios::in), refused);
    EXPECT_EQ(buffer.pubseekoff(0, std::ios::cur, std::ios::in), 10) << "a refused seek keeps the position";
    EXPECT_EQ(buffer.pubseekoff(991, std::ios::cur, std::ios::in), refused);
    // 10 + 990 is 1000, one past the last byte: the end itself is a valid position, 1001 is not.
    EXPECT_EQ(buffer.pubseekoff(990, std::ios::cur, std::ios::in), 1000);
    EXPECT_EQ(buffer.pubseekoff(1, std::ios::end, std::ios::in), refused);
    EXPECT_EQ(buffer.pubseekoff(0, std::ios::beg, std::ios::out), refused);
    EXPECT_EQ(buffer.pubseekoff(0, std::ios::beg, std::ios::in | std::ios::out), refused);
    EXPECT_EQ(buffer.pubseekpos(1001, std::ios::in), refused);
    EXPECT_EQ(buffer.pubseekpos(500, std::ios::in), 500);
    // get() returns 0 to 255; this byte is 175, which a signed char holds as -81, hence the cast.
    EXPECT_EQ(stream->get(), static_cast<unsigned char>(bytes[500]));
}

TEST(InputFile, AMissingFileGivesAFailedStreamThatReadsNothing) {
    const std::unique_ptr<std::istream> file = openInputFile("/no/such/kestrane/file.wav");
    // The pointer is dereferenced unchecked: failure is expected in the stream's state, not as
    // null.
    EXPECT_TRUE(file->fail());
    char c;
    EXPECT_FALSE(file->get(c));
}

}  // namespace stream_tools_test
