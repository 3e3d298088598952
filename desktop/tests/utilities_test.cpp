/*
 * Checks the helper functions for URLs, files, ports, machine ids and processes. The text
 * functions run through tables of inputs and expected outputs, while the file functions work on
 * files written to a ScratchFolder. Results that cannot be written down beforehand are held
 * against a second source, such as the sha256sum program, a real server socket or the system's own
 * process ids.
 */
#include "kestrane/desktop/utils/FileUtils.hpp"
#include "kestrane/desktop/utils/NetworkUtils.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/desktop/utils/UrlUtils.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kestrane::Utils {
namespace utilities_test {

struct Case {
    std::string input;
    std::string expected;
};

TEST(NormalizeUrlPath, Table) {
    // A missing leading slash is added and every trailing one is cut, so "/" ends up empty and an
    // empty path stays empty. Doubled leading slashes are kept.
    for (const auto& [input, expected] : std::vector<Case>{{"api", "/api"},
                                                           {"/api/", "/api"},
                                                           {"/api///", "/api"},
                                                           {"/", ""},
                                                           {"", ""},
                                                           {"//api", "//api"},
                                                           {"a/b/", "/a/b"}}) {
        EXPECT_EQ(normalizeUrlPath(input), expected) << '"' << input << '"';
    }
}

TEST(AppendQueryParameters, KeysInOrderAfterTheRightSeparator) {
    // The map sorts its keys, so a=1 comes out before b=2 although b is listed first.
    const std::map<std::string, std::string> pairs{{"b", "2"}, {"a", "1"}};
    // A path that already has a question mark gets an ampersand, even when nothing follows the
    // mark, as the last row shows.
    for (const auto& [input, expected] : std::vector<Case>{{"/api/items", "/api/items?a=1&b=2"},
                                                           {"/api/items?x=0", "/api/items?x=0&a=1&b=2"},
                                                           {"/api/items?", "/api/items?&a=1&b=2"}}) {
        EXPECT_EQ(appendQueryParameters(input, pairs), expected) << input;
    }
    EXPECT_EQ(appendQueryParameters("/api/items", {}), "/api/items");
}

TEST(FillPathParameters, Table) {
    struct Fill {
        std::string path;
        std::vector<std::string> values;
        std::string expected;
    };
    // Values fill the placeholders from left to right; surplus placeholders stay and surplus
    // values are dropped. Each search also sees text already filled in: in the last row "x:{}"
    // gives "/x:{}/:{}", and "y" then lands inside the first value, giving "/xy/:{}".
    for (const auto& fill : std::vector<Fill>{{"/users/:{}/collections/:{}", {"u1", "c7"}, "/users/u1/collections/c7"},
                                              {"/users/:{}/sounds/:{}", {"u1"}, "/users/u1/sounds/:{}"},
                                              {"/users/:{}/sounds/:{}", {"u1", "s2", "extra"}, "/users/u1/sounds/s2"},
                                              {"/a:b/:{}", {"v"}, "/a:b/v"},
                                              {":{}", {"v"}, "v"},
                                              {"ab", {"v"}, "ab"},
                                              {"/:{}/:{}", {"x:{}", "y"}, "/xy/:{}"}}) {
        EXPECT_EQ(fillPathParameters(fill.path, fill.values), fill.expected) << fill.path;
    }
}

// The program prints the digest, then the file's name; reading with >> stops at the white space
// and so takes the digest alone.
std::string sha256sumOf(const ScratchFolder& folder, const std::filesystem::path& file) {
    const auto output = folder.path() / (file.filename().string() + ".sha256sum");
    EXPECT_EQ(testing::ChildProcess::run({"sha256sum", file.string()}, output), 0);
    std::ifstream in(output);
    std::string digest;
    in >> digest;
    return digest;
}

TEST(ComputeFileChecksum, MatchesSha256sumAndTreatsAMissingFileAsEmpty) {
    ScratchFolder folder;
    const auto empty = folder.path() / "empty";
    std::ofstream(empty).close();
    const auto binary = folder.path() / "binary";
    {
        std::ofstream out(binary, std::ios::binary);
        for (int i = 0; i < 300000; ++i)
            out.put(static_cast<char>((i * 7919) & 0xff));
    }
    for (const auto& file : {empty, binary})
        EXPECT_EQ(computeFileChecksum(file), sha256sumOf(folder, file)) << file;
    // The checksum alone therefore cannot tell a missing file from an empty one.
    EXPECT_EQ(computeFileChecksum(folder.path() / "missing"), sha256sumOf(folder, empty));
}

TEST(ReadFileAsBase64, ContentOrNothing) {
    ScratchFolder folder;
    const auto file = folder.path() / "hello";
    // The temporary stream is closed at the end of the statement, so the content is on file before
    // it is read back.
    std::ofstream(file) << "hello!";
    EXPECT_EQ(readFileAsBase64(file), "aGVsbG8h");
    std::ofstream(folder.path() / "empty").close();
    EXPECT_EQ(readFileAsBase64(folder.path() / "empty"), std::nullopt);
    EXPECT_EQ(readFileAsBase64(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(readFileAsBase64(folder.path()), std::nullopt) << "a folder is no file";
}

TEST(FindFreeTcpPort, GivesAPortThatCanBeBound) {
    const auto port = findFreeTcpPort();
    // Stops the test on port 0, for which listen would pick a port by itself and succeed.
    ASSERT_TRUE(isValidPort(port));
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::Any, port));
    EXPECT_FALSE(isValidPort(0));
}

TEST(MachineId, ReadAsALowerCaseGuidOrGeneratedWhenUnusable) {
    ScratchFolder folder;
    const auto write = [&](const std::string& text) {
        std::ofstream(folder.path() / "machine-id") << text;
        return folder.path() / "machine-id";
    };
    // The 32 digits are lower-cased and split into groups of 8, 4, 4, 4 and 12; the line break is
    // dropped.
    EXPECT_EQ(readMachineGuidFrom(write("0123456789ABCDEF0123456789abcdef\n")), "01234567-89ab-cdef-0123-456789abcdef");
    // The 5000 letters are all valid hexadecimal digits, so that text is unusable by its length
    // alone.
    for (const auto& unusable : {std::string("not an id\n"), std::string(""), std::string(5000, 'a')}) {
        const auto generated = readMachineGuidFrom(write(unusable));
        // 32 digits and 4 hyphens.
        EXPECT_EQ(generated.size(), 36u);
        EXPECT_NE(generated, readMachineGuidFrom(write(unusable))) << "a fresh id each time it must be made";
    }
    EXPECT_EQ(readMachineGuidFrom(folder.path() / "missing").size(), 36u);
    // Unlike the ids generated above, this one has to be the same on every call in a run.
    EXPECT_EQ(readMachineGuid(), readMachineGuid());
}

TEST(Processes, ThisProcessIsNamedAndItsParentFound) {
    const auto self = getProcessModuleName(getpid());
    // The checks below dereference the name, so the test ends here without one.
    ASSERT_TRUE(self);
    EXPECT_EQ(*self, executableFilePath().filename().string());
    EXPECT_TRUE(runningProcessNames().contains(*self));
    EXPECT_EQ(parentProcessId(getpid()), getppid());
    // When no process bears the name, the name itself comes back.
    EXPECT_EQ(getParentProcessName("no-such-program-here"), "no-such-program-here");
}

}  // namespace utilities_test
}  // namespace kestrane::Utils
