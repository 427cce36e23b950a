// SPDX-License-Identifier: Apache-2.0
#include "line_splitter.h"

#include "line_reader.h"
#include "test_files.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks that LineSplitter, fed blocks of arbitrary size, yields the same texts as fetchLine
// followed by makeLineText. referenceTexts produces the expected list from a file, and splitTexts
// drives the splitter: startLines once, then splitBlock and nextLineText until null for each
// block, and lastLineText at the end. Both keep only lines whose first byte is marked in a Starts
// value, whose name serves the failure messages.
struct Starts {
    const char* name;
    LineStarts starts;
};

Starts startsOf(const char* name, const std::string& firstBytes, bool all = false)
{
    Starts s{name, lineStartsOf(firstBytes.c_str())};
    for (int b = 0; all && b < 256; ++b)
        s.starts.byte[b] = true;
    // The field has to agree with the table: once all 256 bytes are wanted, whatever
    // lineStartsOf("") left here no longer fits.
    s.starts.only = all ? -1 : s.starts.only;
    return s;
}

// The texts as defined: fetchLine's lines with the driver's limit, made into
// texts, of those that begin with a wanted byte.
std::vector<std::string> referenceTexts(const std::string& input, const Starts& starts)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("input"), input);
    int fd = open(dir.file("input").c_str(), O_RDONLY);
    // One byte more than the longest piece, since a full piece without a terminator still needs a
    // NUL behind it to become a text.
    std::vector<char> line(kLineLimit + 1);
    std::vector<std::string> texts;
    int n;
    while ((n = fetchLine(fd, line.data(), kLineLimit)) > 0) {
        // Decided before makeLineText changes the buffer: the line "\n" begins with a wanted LF
        // but becomes an empty text. The cast keeps bytes above 127 from giving a negative index.
        bool wanted = starts.starts.byte[static_cast<unsigned char>(line[0])];
        makeLineText(line.data(), n);
        if (wanted)
            texts.emplace_back(line.data());
    }
    close(fd);
    return texts;
}

// The texts the splitter gives when the input comes in blocks of the given sizes, in turn.
std::vector<std::string> splitTexts(const std::string& input, const std::vector<int>& blockSizes, const Starts& starts)
{
    std::vector<char> carry(kLineLimit + 1);
    std::vector<char> block(kLineReaderBlockSize + 1);
    LineSplitter lines;
    startLines(&lines, carry.data());
    std::vector<std::string> texts;
    size_t at = 0;
    for (size_t i = 0; at < input.size(); ++i) {
        // The sizes are used in rotation, the last block being cut to what is left. They must be
        // positive, or the loop would not advance, and at most kLineReaderBlockSize, the room in
        // the block.
        size_t size = std::min<size_t>(static_cast<size_t>(blockSizes[i % blockSizes.size()]), input.size() - at);
        std::copy_n(input.data() + at, size, block.data());
        block[size] = '#';  // what a NUL behind a piece may hide
        at += size;
        splitBlock(&lines, block.data(), static_cast<int>(size));
        // The block must be used up before the next round overwrites it, and each text is copied
        // at once. A line still unfinished at the block's end continues with the next block.
        while (const char* text = nextLineText(&lines, &starts.starts))
            texts.emplace_back(text);
        EXPECT_EQ(std::string(block.data() + size, 1), "#") << "the byte behind the block";
    }
    // A line without a terminator can only come out here, as no later block will complete it.
    if (const char* text = lastLineText(&lines))
        texts.emplace_back(text);
    return texts;
}

std::string irregularInput()
{
    std::string input;
    unsigned state = 4242;
    for (int i = 0; i < 700000; ++i) {
        state = state * 1103515245u + 12345u;
        unsigned r = (state >> 16) % 1000;
        input += r < 25 ? '\n' : r < 40 ? '\r' : r < 42 ? '\0' : r < 70 ? '%' : static_cast<char>('a' + r % 26);
        if (i % 150000 == 1)
            input.append(300000, 'L');
    }
    // Long stretches of lines that a search for '%' passes at once, between comments.
    for (int i = 0; i < 3; ++i) {
        // Every third line has its '%' in the middle, so a search that finds one must still check
        // that it stands at the start of a line.
        for (int j = 0; j < 30000; ++j)
            input += j % 3 ? "72 720 moveto\n" : "(50%) show\r\n";
        input += "%%Page: 1 1\n";
        for (int j = 0; j < 30000; ++j)
            input += "0 0 lineto\n";
        input += "%%EndPageSetup";
    }
    // Pieces that begin with a wanted byte: right at the limit, and one past a whole piece.
    input += "\n" + std::string(kLineLimit, 'x') + "%%Creator: a piece\n";
    // The y's fill exactly two pieces, so the third begins with '%' although no terminator
    // precedes it. The input then ends unterminated, which leaves this piece to lastLineText.
    input += std::string(2 * kLineLimit, 'y') + "%% the third piece";
    return input;
}

TEST(LineSplitter, GivesTheTextsOfFetchLineWhateverTheBlocks)
{
    const std::string input = irregularInput();
    const Starts startsList[]
        = {startsOf("every line", "", true), startsOf("comments", "%"), startsOf("after a page", "%g0123456789")};
    // Blocks of one byte put a boundary at every position, between CR and LF too; the mixed list
    // varies where large and tiny blocks meet.
    const std::vector<int> blockings[] = {{kLineReaderBlockSize}, {1}, {7, 4096, 1, 262000, 300}};
    for (const Starts& starts : startsList) {
        const std::vector<std::string> expected = referenceTexts(input, starts);
        for (const auto& blocks : blockings) {
            EXPECT_TRUE(splitTexts(input, blocks, starts) == expected)
                << starts.name << ", first block of " << blocks[0] << " bytes";
        }
    }
}

TEST(LineSplitter, EndsOfInputAndEmptyLines)
{
    const Starts all = startsOf("every line", "", true);
    struct Case {
        std::string input;
        std::vector<std::string> texts;
    } cases[] = {
        {"", {}},
        {"abc\r\ndef", {"abc", "", "def"}},
        {"\n\n", {"", ""}},
        {std::string("a\0b\nc", 5), {"a", "c"}},
        {std::string(kLineLimit, 'x'), {std::string(kLineLimit, 'x')}},
        {std::string(kLineLimit, 'x') + "\n", {std::string(kLineLimit, 'x'), ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitTexts(c.input, {kLineReaderBlockSize}, all), c.texts) << c.input.size();
        // Blocks of three bytes split "abc\r\ndef" into "abc", "\r\nd" and "ef", so the first text
        // is complete before its terminator arrives.
        EXPECT_EQ(splitTexts(c.input, {3}, all), c.texts) << c.input.size();
    }
}

}  // namespace
