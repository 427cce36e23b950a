// SPDX-License-Identifier: Apache-2.0
#include "line_reader.h"

#include "test_files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks fetchLine and fetchBlock by comparing what they deliver with literal lists or with a slow
// byte-by-byte reference. Input comes from a regular file or from a pipe fed in small pieces, so
// lines also arrive split over many short reads; fetchAll gathers the deliveries in both cases.
// The reader keeps unread bytes between calls and not per descriptor: a call with -1 hands out
// what a read from another descriptor left behind. A test therefore has to drain its input, or the
// leftovers would turn up in the next one.
constexpr int kLimit = 262143;

// Every delivery of fetchLine up to (not including) the end of the input.
std::vector<std::string> fetchAll(int fd, int limit)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(limit));
    for (;;) {
        int n = fetchLine(fd, buffer.data(), limit);
        EXPECT_GE(n, 0);
        if (n <= 0)
            return lines;
        // The length comes from n because a delivery has no terminating NUL and may contain NUL
        // bytes of its own.
        lines.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
}

int openFileWith(const kztest::TempDir& dir, const std::string& data)
{
    kztest::writeFile(dir.file("input"), data);
    return open(dir.file("input").c_str(), O_RDONLY);
}

// A pipe whose writer sends the data in pieces of a few bytes.
struct TricklingPipe {
    int readFd = -1;
    std::thread writer;
    explicit TricklingPipe(const std::string& data, size_t piece)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        readFd = fds[0];
        // The thread holds its own copy of the data and owns the write end. Closing that end, even
        // after a failed write, is what lets the reader see the end of input.
        writer = std::thread([data, piece, fd = fds[1]] {
            for (size_t at = 0; at < data.size(); at += piece) {
                size_t n = std::min(piece, data.size() - at);
                if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            close(fd);
        });
    }
    ~TricklingPipe()
    {
        // Joining first keeps the read end open while the writer still runs. The test must have
        // read to the end by then: a writer blocked on a full pipe would never finish.
        writer.join();
        close(readFd);
    }
};

struct LineCase {
    const char* name;
    std::string input;
    int limit;
    std::vector<std::string> lines;
};

std::vector<LineCase> lineCases()
{
    std::string longLine(300000, 'x');
    // With its LF this line is 262140 bytes, just under kLimit, so it stays whole. The eleven
    // bytes after it take offsets 262140 to 262150 and so straddle the 262143rd byte of the input.
    std::string beforeBoundary(262139, 'y');
    return {
        {"empty", "", kLimit, {}},
        {"crlf_is_two_lines", "abc\r\ndef", kLimit, {"abc\r", "\n", "def"}},
        {"cr_alone_ends_a_line", "a\rb\r", kLimit, {"a\r", "b\r"}},
        {"nul_bytes_are_ordinary", std::string("a\0b\nc", 5), kLimit, {std::string("a\0b\n", 4), "c"}},
        {"limit_one", "ab\n", 1, {"a", "b", "\n"}},
        {"terminator_at_the_limit", "abc\ndef", 4, {"abc\n", "def"}},
        {"limit_cuts_before_the_terminator", "abcdef\rg", 4, {"abcd", "ef\r", "g"}},
        {"mixed_terminators", "a\rb\nc\r\n\n\rd", kLimit, {"a\r", "b\n", "c\r", "\n", "\n", "\r", "d"}},
        {"line_over_the_limit", longLine + "\n", kLimit, {std::string(262143, 'x'), std::string(37857, 'x') + "\n"}},
        {"line_across_two_blocks", beforeBoundary + "\n0123456789\n", kLimit, {beforeBoundary + "\n", "0123456789\n"}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. It keeps inputs of 300000 bytes out of the failure messages.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class FetchLineCases : public testing::TestWithParam<LineCase> { };

TEST_P(FetchLineCases, DeliversTheSameLinesFromAFileAndFromATricklingPipe)
{
    const LineCase& c = GetParam();
    kztest::TempDir dir;
    int fd = openFileWith(dir, c.input);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fetchAll(fd, c.limit), c.lines);
    close(fd);

    TricklingPipe pipeInput(c.input, 7);
    EXPECT_EQ(fetchAll(pipeInput.readFd, c.limit), c.lines);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, FetchLineCases, testing::ValuesIn(lineCases()),
    [](const auto& param) { return std::string(param.param.name); });

// The lines as defined: up to and including the first CR or LF, at most limit bytes.
std::vector<std::string> referenceLines(const std::string& input, size_t limit)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : input) {
        line += c;
        // The byte is added before the test, so a terminator that is also the last byte allowed
        // ends one line, not two: "abc\n" with limit 4 stays whole. The clear() is needed because
        // a moved-from string has unspecified content.
        if (c == '\r' || c == '\n' || line.size() == limit)
            lines.push_back(std::move(line)), line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

TEST(FetchLine, MatchesTheDefinitionOnIrregularInputAcrossManyBlocks)
{
    std::string input;
    unsigned state = 12345;
    for (int i = 0; i < 600000; ++i) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same input on every run. The
        // value is taken from the upper bits because the low bits of such a generator repeat
        // quickly.
        state = state * 1103515245u + 12345u;
        unsigned r = (state >> 16) % 1000;
        // Mostly ordinary bytes, some terminators, and a few long runs without any.
        input += r < 20 ? '\n' : r < 35 ? '\r' : r < 37 ? '\0' : static_cast<char>('a' + r % 26);
        // True for i = 1, 200001 and 400001. Each run is longer than kLimit, so even the largest
        // limit has to cut it.
        if (i % 200000 == 1)
            input.append(300000, 'L');
    }
    kztest::TempDir dir;
    for (int limit : {1, 9, 4096, kLimit}) {
        int fd = openFileWith(dir, input);
        // A plain comparison inside EXPECT_TRUE, so that a mismatch reports the limit and not two
        // huge lists.
        EXPECT_TRUE(fetchAll(fd, limit) == referenceLines(input, static_cast<size_t>(limit))) << "limit " << limit;
        close(fd);
    }
    TricklingPipe pipeInput(input, 1000);
    EXPECT_TRUE(fetchAll(pipeInput.readFd, kLimit) == referenceLines(input, kLimit));
}

TEST(FetchLine, LimitZeroConsumesNothing)
{
    kztest::TempDir dir;
    int fd = openFileWith(dir, "xy\n");
    char buffer[8];
    EXPECT_EQ(fetchLine(fd, buffer, 0), 0);
    EXPECT_EQ(fetchLine(fd, buffer, -5), 0);
    // Getting 'x' here shows that the two calls above took nothing, although their 0 looks just
    // like the end of input.
    ASSERT_EQ(fetchLine(fd, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(fetchAll(fd, kLimit), std::vector<std::string>{"y\n"});
    close(fd);
}

TEST(FetchLine, DescriptorMinusOneDeliversOnlyWhatIsBuffered)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "one\ntwo\nthree", 13), 13);
    char buffer[64];
    // This call has to take all 13 bytes from the pipe: it returns "one\n" and leaves 9 buffered
    // for the calls with -1.
    ASSERT_EQ(fetchLine(fds[0], buffer, sizeof buffer), 4);
    EXPECT_EQ(fetchAll(-1, 64), (std::vector<std::string>{"two\n", "three"}));
    EXPECT_EQ(fetchLine(-1, buffer, sizeof buffer), 0);
    // The writer is still open: a read would block, so none may have been made.
    close(fds[1]);
    EXPECT_EQ(fetchLine(fds[0], buffer, sizeof buffer), 0);
    close(fds[0]);
}

TEST(FetchLine, ReadsAgainAfterTheEndOfInput)
{
    kztest::TempDir dir;
    int fd = openFileWith(dir, "first\n");
    EXPECT_EQ(fetchAll(fd, kLimit), std::vector<std::string>{"first\n"});
    int append = open(dir.file("input").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(append, "more", 4), 4);
    close(append);
    // The descriptor still stands at offset 6, behind "first\n", so only the appended bytes come.
    // An end once reported must not be remembered.
    EXPECT_EQ(fetchAll(fd, kLimit), std::vector<std::string>{"more"});
    close(fd);
}

TEST(FetchLine, FailedReadEndsTheInputWithMinusOne)
{
    kztest::TempDir dir;
    // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a
    // read error without any special setup.
    int fd = open(dir.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[16];
    char* data = nullptr;
    errno = 0;
    EXPECT_EQ(fetchLine(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(fetchBlock(fd, &data, kzproc::CancelTest()), -1);
    close(fd);
}

TEST(FetchBlock, HandsOverTheBufferedRestThenWholeBlocks)
{
    kztest::TempDir dir;
    std::string tail(300000, 'z');
    int fd = openFileWith(dir, "l1\nl2\n" + tail);
    char buffer[16];
    ASSERT_EQ(fetchLine(fd, buffer, sizeof buffer), 3);
    std::string rest;
    char* data = nullptr;
    int n;
    // The first round starts with "l2\n", which the fetchLine call above read but did not deliver.
    // Each block is copied out before the next call, and n outlives the loop so that its final 0
    // can be told from an error.
    while ((n = fetchBlock(fd, &data, kzproc::CancelTest())) > 0) {
        EXPECT_LE(n, kLineReaderBlockSize);
        rest.append(data, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rest, "l2\n" + tail);
    EXPECT_EQ(fetchBlock(-1, &data, kzproc::CancelTest()), 0);
    close(fd);
}

}  // namespace
