// SPDX-License-Identifier: Apache-2.0
// Ghostscript's text cannot pass for one of kzrender's lines, however it is
// cut into pieces.
#include "message_lines.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "test_files.h"

namespace {

TEST(MessageLines, GhostscriptTextIsMarkedAtEveryLineStart)
{
    kztest::TempDir dir;
    int fd = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    kzrender::MessageLines lines(fd);
    auto text = [&](const std::string& piece) { lines.ghostscriptText(piece.data(), piece.size()); };
    text("Loading a font... ");
    lines.pageDone(1);  // cuts the open line, which goes on behind "gs+ "
    text("done.\nkzrender: page 99\n\nkz");
    text("render: page 98\n");
    lines.own("a failure\nin two lines");
    close(fd);
    EXPECT_EQ(kztest::readFile(dir.file("err")),
        "gs: Loading a font... \n"
        "kzrender: page 1\n"
        "gs+ done.\n"
        "gs: kzrender: page 99\n"
        "gs: \n"
        "gs: kzrender: page 98\n"
        "kzrender: a failure in two lines\n");
}

}  // namespace
