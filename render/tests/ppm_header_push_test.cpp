// SPDX-License-Identifier: Apache-2.0
// The pushed header reader ends where the raster filter's descriptor reader
// ends, with the same header or the same loss, wherever the bytes are cut.
#include "ppm_header_push.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "ppm_header.h"
#include "test_files.h"

namespace {

// Checks the pushed header reader against the descriptor reader, which serves as the reference.
// readFromFile() records what the latter makes of a text, and the test then feeds the same text to
// a new PpmHeaderPush in two parts, once for each possible cut. Status, header fields, bytes used
// and the item named in a loss have to agree wherever they apply.
struct Expected {
    kzraster::PageHeaderStatus status;
    kzraster::PpmPageHeader header;
    std::string item;
    off_t used;  // bytes the descriptor reader took
};

Expected readFromFile(const std::string& text, const kztest::TempDir& dir)
{
    kztest::writeFile(dir.file("header"), text);
    int fd = open(dir.file("header").c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[kzraster::kTokenBufferSize];
    Expected e{};
    const char* item = "";
    e.status = kzraster::readPageHeader(fd, buffer, &e.header, &item);
    e.item = item;
    // The file was opened at offset 0, so the offset now is the number of bytes the reader took.
    e.used = lseek(fd, 0, SEEK_CUR);
    close(fd);
    return e;
}

struct Header {
    const char* name;
    std::string text;
};

void PrintTo(const Header& h, std::ostream* os)
{
    *os << h.name;
}

class HeaderCuts : public ::testing::TestWithParam<Header> { };

TEST_P(HeaderCuts, EndAsTheDescriptorReaderEnds)
{
    using kzraster::PageHeaderStatus;
    const std::string& text = GetParam().text;
    kztest::TempDir dir;
    const Expected e = readFromFile(text, dir);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Both ends are included: cut 0 makes the first feed empty, and a cut at the full size leaves
    // nothing for the second.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        kzrender::PpmHeaderPush push;
        size_t used = 0;
        bool done = push.feed(bytes, cut, &used);
        size_t total = used;
        // A reader that finished in the first part gets no more bytes; one that is still
        // unfinished after both is settled by atEnd().
        if (!done) {
            done = push.feed(bytes + cut, text.size() - cut, &used);
            total += used;
        }
        const PageHeaderStatus status = done ? push.status() : push.atEnd();
        ASSERT_EQ(status, e.status);
        if (status == PageHeaderStatus::Read) {
            EXPECT_EQ(push.header().width, e.header.width);
            EXPECT_EQ(push.header().height, e.header.height);
            EXPECT_EQ(push.header().maxval, e.header.maxval);
            // In "plain" the header ends with the newline after 255, 15 bytes in. With a cut at 5
            // the two feeds must use 5 and 10, leaving PIXELS unread.
            EXPECT_EQ(static_cast<off_t>(total), e.used);
        } else if (status != PageHeaderStatus::NoFurtherPage) {
            EXPECT_EQ(push.item(), e.item);
        }
    }
}

// The runs of 2100 characters are there to exceed the readers' length limit. "nulInToken" passes
// its length, 6 + 10 = 16, because a plain C string would end at the NUL; its literal is split so
// that the 2 does not become part of the octal escape.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderCuts,
    ::testing::Values(Header{"plain", "P6\n612 792\n255\nPIXELS"},
        Header{"comments", "# first\nP6#x\n612 # w\n#\r792\n255 PIXELS"},
        Header{"whitespaceRuns", "P6 \t612\n\n792  255\nPIXELS"}, Header{"twoByteSamples", "P6 1 2 65535\n\xff\xff"},
        Header{"signedAndClamped", "P6 +612 -3 99999999999\n"}, Header{"otherMagic", "P5 612 792 255\n"},
        Header{"magicTooLong", "P66 612 792 255\n"}, Header{"truncated", "P6 612 792"},
        Header{"notANumber", "P6 612 x792 255\n"},
        Header{"commentTooLong", "P6 612 #" + std::string(2100, 'c') + "\n792 255\n"},
        Header{"tokenTooLong", "P6 " + std::string(2100, '1') + " 792 255\n"},
        Header{"commentTooLongBeforeMagic", "#" + std::string(2100, 'c') + "\nP6 1 1 255\n"}, Header{"nothing", ""},
        Header{"nulInToken",
            std::string("P6 61\0"
                        "2 792 255\n",
                16)}),
    [](const ::testing::TestParamInfo<Header>& p) { return std::string(p.param.name); });

}  // namespace
