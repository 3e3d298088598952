/*
 * Checks the exception family and the stream measuring function that shares its namespace. The
 * exceptions must own their message, be catchable through their bases and carry a fixed prefix
 * when thrown by the raise helpers.
 */
#include "kestrane/core/Exceptions.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace ex = kestrane::exceptions;

TEST(Exceptions, MessageIsCopiedFromEitherTextForm) {
    EXPECT_STREQ(ex::BaseException("").what(), "");
    std::string text = "graph is empty";
    ex::AudioGraphException fromString(text);
    // Clearing the source shows that the exception kept its own copy and does not point into the
    // caller's string.
    text.clear();
    EXPECT_STREQ(fromString.what(), "graph is empty");
    const ex::AudioGraphException copy(fromString);
    EXPECT_STREQ(copy.what(), "graph is empty");
}

TEST(Exceptions, FamilyIsCaughtThroughItsBases) {
    EXPECT_THROW(throw ex::SoundboardFileException("x"), ex::SoundboardException);
    EXPECT_THROW(throw ex::VariableException("x"), ex::BaseException);
    try {
        throw ex::ObjectCreationException("cannot build");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "cannot build");
    }
}

// The five texts are joined with nothing between them, after the class name and before a newline.
// With five empty texts the prefix and the newline still remain. FAIL catches a helper that
// returns instead of throwing.
TEST(Exceptions, RaiseHelpersPrefixTheQualifiedClassName) {
    try {
        ex::raiseIncorrectFormat("a", "b", "c", "d", "e");
        FAIL() << "raiseIncorrectFormat returned";
    } catch (const ex::IncorrectFormatException& caught) {
        EXPECT_STREQ(caught.what(), "class kestrane::exceptions::IncorrectFormatException: abcde\n");
    }
    try {
        ex::raiseFileNotFound("", "", "", "", "");
        FAIL() << "raiseFileNotFound returned";
    } catch (const ex::FileNotFoundException& caught) {
        EXPECT_STREQ(caught.what(), "class kestrane::exceptions::FileNotFoundException: \n");
    }
    try {
        ex::raiseFileRead("Sound file ", "/a/b.wav", " cannot be opened", "", "");
        FAIL() << "raiseFileRead returned";
    } catch (const ex::FileReadException& caught) {
        EXPECT_STREQ(caught.what(),
                     "class kestrane::exceptions::FileReadException: Sound file /a/b.wav cannot be opened\n");
    }
}

TEST(StreamSize, MeasuresWithoutMovingTheReadPosition) {
    std::istringstream stream(std::string(1000, 'x'));
    // Starts away from 0 so that a missing restore, or a size counted from the current position,
    // would be noticed.
    stream.seekg(10);
    EXPECT_EQ(ex::getStreamSize(stream), 1000u);
    EXPECT_EQ(stream.tellg(), 10);
    EXPECT_TRUE(stream.good());
}

TEST(StreamSize, UnmeasurableStreamsGiveZero) {
    std::istringstream empty;
    EXPECT_EQ(ex::getStreamSize(empty), 0u);

    std::istringstream failed("abc");
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(ex::getStreamSize(failed), 0u);

    // Reading the only word runs into the end and sets eofbit but not failbit, so the entry check
    // lets the stream through. tellg then sets failbit because the stream is no longer good, the
    // first seek fails, and the result is 0 rather than 3.
    std::istringstream exhausted("abc");
    std::string word;
    exhausted >> word;
    ASSERT_TRUE(exhausted.eof());
    EXPECT_EQ(ex::getStreamSize(exhausted), 0u);
}
