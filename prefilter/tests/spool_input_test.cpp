// SPDX-License-Identifier: Apache-2.0
#include "spool_input.h"

#include "line_reader.h"
#include "test_files.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string officeDocument(const std::string& eol)
{
    std::string lines[] = {"%!PS-Adobe-3.0", "%%Creator: StarSuite 7", "%%Page: 1 1", "%%BeginFeature: *PageSize A4",
        "%%EndFeature", "%%BeginFeature: *Duplex DuplexNoTumble", "%%EndPageSetup", "%%BeginFeature: *InputSlot Tray2",
        "0 0 moveto"};
    std::string doc;
    for (const auto& line : lines)
        doc += line + eol;
    return doc;
}

struct Spooled {
    int result;
    std::string bytes;
    std::string options;  // rendered from the handed-back list; "-" for none
};

Spooled spool(const std::string& input)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("job.ps"), input);
    int fd = open(dir.file("job.ps").c_str(), O_RDONLY);
    FILE* out = fopen(dir.file("spool").c_str(), "wb+");
    static std::vector<char> line(kLineBufferSize);
    DocumentScan scan{};
    Spooled s;
    s.result = spoolInput(fd, out, &scan, line.data());
    fclose(out);
    close(fd);
    s.bytes = kztest::readFile(dir.file("spool"));
    FeatureList list = finishScan(&scan);
    s.options = "-";
    if (list) {
        renderOptions(list, line.data(), line.size());
        s.options = line.data();
    }
    releaseFeatures(list);
    return s;
}

TEST(SpoolInput, CopiesEveryByteAndScansWithoutTheLineEnds)
{
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        std::string doc = officeDocument(eol) + std::string("binary\0\r\x80 data\0", 15) + std::string(300000, 'b');
        Spooled s = spool(doc);
        EXPECT_EQ(s.result, 0);
        EXPECT_TRUE(s.bytes == doc) << "line end " << static_cast<int>(eol[0]);
        EXPECT_EQ(s.options, "Duplex=DuplexNoTumble PageSize=A4");
    }
}

TEST(SpoolInput, ScansToTheEndWhenNothingEndsTheScan)
{
    std::string doc = "%%Creator: OpenOffice.org 1.0\n" + std::string(300000, 'p') + "\n%%BeginFeature: *PageSize A4";
    Spooled s = spool(doc);
    EXPECT_EQ(s.result, 0);
    EXPECT_TRUE(s.bytes == doc);
    EXPECT_EQ(s.options, "PageSize=A4");
}

TEST(SpoolInput, FailsOnAReadOrWriteError)
{
    kztest::TempDir dir;
    static std::vector<char> line(kLineBufferSize);
    DocumentScan scan{};

    int unreadable = open(dir.path().c_str(), O_RDONLY);
    FILE* sink = fopen("/dev/null", "w");
    EXPECT_EQ(spoolInput(unreadable, sink, &scan, line.data()), -1);
    fclose(sink);
    close(unreadable);

    kztest::writeFile(dir.file("job.ps"), officeDocument("\n") + std::string(100000, 'x'));
    int input = open(dir.file("job.ps").c_str(), O_RDONLY);
    FILE* full = fopen("/dev/full", "w");
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(spoolInput(input, full, &scan, line.data()), -1);
    fclose(full);
    // Whatever a failed run left buffered belongs to no later input.
    while (fetchLine(input, line.data(), kLineBufferSize - 1) > 0) { }
    close(input);
    releaseFeatures(finishScan(&scan));
}

}  // namespace
