// SPDX-License-Identifier: Apache-2.0
#include "ppm_header.h"

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kzraster {
namespace {

// A descriptor that delivers data and then end of input, like a filter's stdin.
class InputPipe {
public:
    // The whole input is written before anything reads it, so it must fit in the pipe's kernel
    // buffer; a larger one would block here forever. The longest case below is a little over 2 KB.
    explicit InputPipe(const std::string& data)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        if (write(fds[1], data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            throw std::runtime_error("short write");
        // With the last write end closed, read returns 0 once the data is used up; left open,
        // rest() would wait forever.
        close(fds[1]);
        fd_ = fds[0];
    }
    ~InputPipe() { close(fd_); }
    int fd() const { return fd_; }
    // Drains the pipe to its end, so it has to come after the call under test, and a second call
    // returns an empty string.
    std::string rest() const
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_ = -1;
};

struct HeaderCase {
    const char* name;
    std::string input;
    PageHeaderStatus status;
    // Compared only when status is Read, so the failing cases leave it as {}.
    PpmPageHeader header;
    // Also compared only after Read: an empty string in a failing case does not claim that the
    // input was used up.
    std::string rest;  // what the pixel reader would see next
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadPageHeader : public testing::TestWithParam<HeaderCase> { };

TEST_P(ReadPageHeader, ReadsTokensAndStopsRightAfterTheHeader)
{
    const HeaderCase& c = GetParam();
    InputPipe in(c.input);
    char buffer[kTokenBufferSize];
    PpmPageHeader header;
    // ASSERT leaves the test on a wrong status, so the fields below are compared only when a
    // header was expected and read.
    ASSERT_EQ(readPageHeader(in.fd(), buffer, &header), c.status);
    if (c.status == PageHeaderStatus::Read) {
        EXPECT_EQ(header.width, c.header.width);
        EXPECT_EQ(header.height, c.header.height);
        EXPECT_EQ(header.maxval, c.header.maxval);
        // Shows that one whitespace byte after maxval is taken and no more: after "255\nXY" the
        // pipe still holds "XY".
        EXPECT_EQ(in.rest(), c.rest);
    }
}

const PageHeaderStatus kRead = PageHeaderStatus::Read;
const PageHeaderStatus kNone = PageHeaderStatus::NoFurtherPage;
const PageHeaderStatus kTruncated = PageHeaderStatus::Truncated;
const PageHeaderStatus kTooLong = PageHeaderStatus::TooLong;
const PageHeaderStatus kNotANumber = PageHeaderStatus::NotANumber;

// A token counts only once the whitespace after it has arrived, so "P6 1 1 255" at the end of
// input is Truncated. A '#' inside a token starts no comment: "64#0" reads as 64. The input with a
// NUL passes its length, 15, since a plain C string would end after "P6".
INSTANTIATE_TEST_SUITE_P(Cases, ReadPageHeader,
    testing::Values(HeaderCase{"Plain", "P6\n640 480\n255\nXY", kRead, {640, 480, 255}, "XY"},
        HeaderCase{"CommentsBetweenTokens", "P6\n# one\n# two\n640 # three\n480\n#four\n255\nXY", kRead,
            {640, 480, 255}, "XY"},
        // A tab is a control byte, so it ends the comment and "b" becomes the width.
        HeaderCase{"TabEndsComment", "P6\n# a\tb\n640 480 255\nXY", kNotANumber, {}, ""},
        // The carriage return ends the comment; the line feed leads the next token.
        HeaderCase{"CommentEndingInCrLf", "P6\n# c\r\n640 480 255\nXY", kRead, {640, 480, 255}, "XY"},
        HeaderCase{"TwoWhitespaceBytes", "P6\n\n640 480 255\nXY", kRead, {640, 480, 255}, "XY"},
        // The third is a token of its own, without a number.
        HeaderCase{"ThreeWhitespaceBytes", "P6\n\n\n640 480 255\nXY", kNotANumber, {}, ""},
        HeaderCase{"DigitsThenOtherBytes", "P6\n64#0 1 255\n", kRead, {64, 1, 255}, ""},
        HeaderCase{"Signs", "P6 +640 -5 +7\n", kRead, {640, -5, 7}, ""},
        HeaderCase{"NoDigits", "P6 abc 1 255\n", kNotANumber, {}, ""},
        HeaderCase{"SignWithoutDigits", "P6 1 - 255\n", kNotANumber, {}, ""},
        HeaderCase{"NoDigitsInMaxval", "P6 1 1 x255\n", kNotANumber, {}, ""},
        HeaderCase{"ClampedTo32Bits", "P6 99999999999 -99999999999 1\n", kRead, {INT_MAX, INT_MIN, 1}, ""},
        HeaderCase{"StrayByteBeforeMagic", "\nP6 1 1 255\nXYZ", kNone, {}, ""},
        HeaderCase{"HashRightAfterMagic", "P6# c\n1 1 255\nXYZ", kNone, {}, ""},
        HeaderCase{"MagicWithNulByte", std::string("P6\0 1 1 255\nXYZ", 15), kNone, {}, ""},
        HeaderCase{"OtherMagic", "P5 1 1 255\nX", kNone, {}, ""},
        HeaderCase{"LongerMagic", "P66 1 1 255\nXYZ", kNone, {}, ""},
        HeaderCase{"MaxvalWithoutWhitespaceAtEnd", "P6 1 1 255", kTruncated, {}, ""},
        HeaderCase{"MissingMaxval", "P6 1 1\n", kTruncated, {}, ""},
        HeaderCase{"EndInsideCommentAfterMagic", "P6\n# c", kTruncated, {}, ""},
        HeaderCase{"EndInsideMagic", "P6", kNone, {}, ""},
        HeaderCase{"TooLongWidthToken", "P6 " + std::string(2047, '7'), kTooLong, {}, ""},
        HeaderCase{"TooLongCommentAfterMagic", "P6\n#" + std::string(2047, 'c') + "\n1 1 255\n", kTooLong, {}, ""},
        // Before a whole magic nothing has begun: the stream just ends.
        HeaderCase{"TooLongFirstToken", std::string(2047, 'P'), kNone, {}, ""},
        HeaderCase{"TooLongCommentBeforeMagic", "#" + std::string(2047, 'c') + "\nP6 1 1 255\n", kNone, {}, ""},
        HeaderCase{"EmptyInput", "", kNone, {}, ""}),
    [](const testing::TestParamInfo<HeaderCase>& p) { return p.param.name; });

struct TokenLimitCase {
    const char* name;
    std::string input;
    // 0 for a token read; -1 both for one that is too long and for input that ends first.
    int32_t result;
    size_t tokenLength;  // when read
    std::string rest;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const TokenLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderTokenLimits : public testing::TestWithParam<TokenLimitCase> { };

TEST_P(HeaderTokenLimits, HoldAt2046Bytes)
{
    const TokenLimitCase& c = GetParam();
    InputPipe in(c.input);
    char buffer[kTokenBufferSize];
    ASSERT_EQ(readHeaderToken(in.fd(), buffer, sizeof buffer), c.result);
    if (c.result == 0) {
        // Building the string from the bare buffer relies on the reader ending the token with a
        // NUL.
        EXPECT_EQ(std::string(buffer).size(), c.tokenLength);
    }
    // Checked after failures too, which pins down where the reader stops.
    EXPECT_EQ(in.rest(), c.rest);
}

// In Token2046 the space is the 2047th byte and is consumed, leaving "Z". The '#' does not count
// towards a comment's limit, and the token after a comment starts its own count: "7" has length 1.
// A comment alone is no token, so input ending right after one gives -1.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderTokenLimits,
    testing::Values(TokenLimitCase{"Token2046", std::string(2046, '7') + " Z", 0, 2046, "Z"},
        // Stops after the 2047th byte, without reading further.
        TokenLimitCase{"Token2047", std::string(2047, '7') + "Z", -1, 0, "Z"},
        TokenLimitCase{"Comment2046", "#" + std::string(2046, 'c') + "\n7 Z", 0, 1, "Z"},
        TokenLimitCase{"Comment2047", "#" + std::string(2047, 'c') + "Z", -1, 0, "Z"},
        TokenLimitCase{"EndInsideComment", "# c", -1, 0, ""},
        TokenLimitCase{"EndRightAfterComment", "# c\n", -1, 0, ""}),
    [](const testing::TestParamInfo<TokenLimitCase>& p) { return p.param.name; });

TEST(ReadPageHeaderErrors, ReadFailureIsToldApartFromEndOfInput)
{
    // A directory opens read-only, but read on it fails with EISDIR, which gives a real read error
    // without a faulty device.
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    char buffer[kTokenBufferSize];
    PpmPageHeader header;
    EXPECT_EQ(readPageHeader(dir, buffer, &header), PageHeaderStatus::ReadError);
    // errno has to survive the return from readPageHeader, and it is checked before close, which
    // could change it.
    EXPECT_EQ(errno, EISDIR);
    close(dir);
}

}  // namespace
}  // namespace kzraster
