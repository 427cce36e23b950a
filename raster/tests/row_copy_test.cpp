// SPDX-License-Identifier: Apache-2.0
// The page loop's output, byte for byte, against the simple row loop (one
// row read, its kept part written) for every way the rows can travel: from a
// file or a pipe fed in odd pieces, into a file or a pipe, in runs of any
// size, mapped, read or moved inside the kernel.
#include "page_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "error_lines.h"
#include "log_capture.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace kzraster {
namespace {

using kztest::ppmHeader;
using kztest::ppmPixels;
using kztest::rasterPage;

// An imageable box of 300 x 200 pixels at 600 dpi.
ImageableBox box()
{
    ImageableBox size;
    size.left = 10;
    size.bottom = 20;
    size.right = 10 + 36;
    size.top = 20 + 24;
    return size;
}

// The page loop writing to a descriptor, as the filter's standard output.
int convertPages(int inFd, int outFd, const ImageableBox& box, int32_t resolution, RowBuffer* rows, const KzLog* log)
{
    DescriptorSink out(outFd);
    return kzraster::convertPages(inFd, &out, box, resolution, rows, log);
}

struct TestPage {
    const char* kind;
    int width, height, maxval;
    int left, top, outWidth, outHeight;  // the crop the simple row loop applies
};

const TestPage kPages[] = {
    {"cut across and down", 310, 231, 255, 5, 15, 300, 200},
    {"cut down only", 300, 230, 255, 0, 15, 300, 200},
    {"cut across only", 311, 150, 255, 5, 0, 300, 150},
    {"not cut", 250, 180, 255, 0, 0, 250, 180},
    {"cut across and down, 16 bits", 310, 231, 65535, 5, 15, 300, 200},
    {"cut down only, 16 bits", 300, 230, 65535, 0, 15, 300, 200},
    {"cut across only, 16 bits", 311, 150, 65535, 5, 0, 300, 150},
    {"not cut, 16 bits", 250, 180, 65535, 0, 0, 250, 180},
};

struct Stream {
    std::string input;
    std::string expected;  // by the simple row loop
};

Stream testStream()
{
    Stream s;
    int seed = 1;
    for (const TestPage& p : kPages) {
        const std::string pixels = ppmPixels(p.width, p.height, p.maxval, seed++);
        s.input += ppmHeader(p.width, p.height, p.maxval) + pixels;
        s.expected += rasterPage(pixels, p.width, p.maxval == 255 ? 3 : 6, p.left, p.top, p.outWidth, p.outHeight, 600);
    }
    return s;
}

struct Way {
    const char* name;
    bool inputPipe;
    bool outputPipe;
    size_t runBytes;
    bool zeroCopy;
    bool mapInput;
};

// Feeds data into a pipe in pieces that end inside rows, from a thread of its own.
class PipeFeeder {
public:
    explicit PipeFeeder(const std::string& data)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        thread_ = std::thread([data, fd = fds[1]] {
            for (size_t at = 0; at < data.size();) {
                ssize_t n = write(fd, data.data() + at, std::min<size_t>(7777, data.size() - at));
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    ~PipeFeeder()
    {
        close(readEnd_);
        thread_.join();
    }
    int fd() const { return readEnd_; }

private:
    int readEnd_;
    std::thread thread_;
};

// Collects what arrives on a pipe, from a thread of its own.
class PipeDrain {
public:
    PipeDrain()
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        writeEnd_ = fds[1];
        thread_ = std::thread([this, fd = fds[0]] {
            char block[65536];
            ssize_t n;
            while ((n = read(fd, block, sizeof block)) > 0)
                data_.append(block, static_cast<size_t>(n));
            close(fd);
        });
    }
    int fd() const { return writeEnd_; }
    std::string finish()
    {
        close(writeEnd_);
        thread_.join();
        return data_;
    }

private:
    int writeEnd_;
    std::string data_;
    std::thread thread_;
};

TEST(PageLoopOutput, IsTheSimpleRowLoopsOutputWhicheverWayTheRowsTravel)
{
    const Stream stream = testStream();
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in.ppm"), stream.input);
    const Way ways[] = {
        {"file to file", false, false, kRunBytes, true, true},
        {"file to pipe", false, true, kRunBytes, true, true},
        {"pipe to file", true, false, kRunBytes, true, true},
        {"pipe to pipe", true, true, kRunBytes, true, true},
        {"file to pipe, runs of two rows", false, true, 4000, true, true},
        {"pipe to pipe, runs of two rows", true, true, 4000, true, true},
        {"file to file, read, rows copied", false, false, kRunBytes, false, false},
        {"pipe to pipe, rows copied", true, true, kRunBytes, false, false},
        {"file to pipe, rows one at a time, read", false, true, 1, true, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        int in = open(dir.file("in.ppm").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        std::unique_ptr<PipeFeeder> feeder;
        if (way.inputPipe) {
            close(in);
            feeder = std::make_unique<PipeFeeder>(stream.input);
            in = feeder->fd();
        }
        RowBuffer rows;
        rows.runBytes = way.runBytes;
        rows.zeroCopy = way.zeroCopy;
        rows.mapInput = way.mapInput;
        std::string out;
        kztest::LogCapture log;
        if (way.outputPipe) {
            PipeDrain drain;
            EXPECT_EQ(convertPages(in, drain.fd(), box(), 600, &rows, log.sink()), 0) << log.text();
            out = drain.finish();
        } else {
            int outFd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(outFd, 0);
            EXPECT_EQ(convertPages(in, outFd, box(), 600, &rows, log.sink()), 0) << log.text();
            close(outFd);
            out = kztest::readFile(dir.file("out"));
        }
        if (!feeder)
            close(in);
        EXPECT_EQ(out.size(), stream.expected.size());
        EXPECT_TRUE(out == stream.expected) << "output differs";
    }
}

// Whichever way the rows travel, a page cut short ends after its last whole
// row, with one message naming the row that is missing.
TEST(PageLoopOutput, APageCutShortEndsAfterItsLastWholeRow)
{
    const std::string pixels = ppmPixels(300, 230, 255, 3);  // cut down only: rows may be moved whole
    const std::string input = ppmHeader(300, 230, 255) + pixels.substr(0, 100 * 900 + 450);
    const std::string expected = rasterPage(pixels, 300, 3, 0, 15, 300, 200, 600).substr(0, 44 + 85 * 900);
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in.ppm"), input);
    for (bool inputPipe : {false, true}) {
        for (bool zeroCopy : {false, true}) {
            SCOPED_TRACE(std::string(inputPipe ? "pipe" : "file") + (zeroCopy ? ", moved" : ", copied"));
            int in = open(dir.file("in.ppm").c_str(), O_RDONLY);
            std::unique_ptr<PipeFeeder> feeder;
            if (inputPipe) {
                close(in);
                feeder = std::make_unique<PipeFeeder>(input);
                in = feeder->fd();
            }
            RowBuffer rows;
            rows.zeroCopy = zeroCopy;
            PipeDrain drain;
            kztest::LogCapture log;
            EXPECT_EQ(convertPages(in, drain.fd(), box(), 600, &rows, log.sink()), 1);
            EXPECT_EQ(kztest::withoutProgress(log.text()), "ERROR: the input ends inside page 1, in row 101 of 230.\n");
            EXPECT_TRUE(drain.finish() == expected);
            if (!feeder)
                close(in);
        }
    }
}

}  // namespace
}  // namespace kzraster
