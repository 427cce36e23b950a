// SPDX-License-Identifier: Apache-2.0
// kzrender takes the main filter's Ghostscript arguments as they are, PPM
// pages on Ghostscript's standard output, and refuses anything that would
// choose another device or output, or drop -dSAFER.
#include "render_arguments.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

namespace {

using Args = std::vector<std::string>;

// As kzmain::ghostscriptArguments builds them for a 300 dpi Letter job of two copies.
Args mainFilterArguments()
{
    // Later tests look elements up by their exact text and count on "-c" and its program being the
    // last two, so a new spelling or order here means changing the cases too.
    return {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sDEVICE=ppmraw", "-r300",
        "-dDEVICEWIDTHPOINTS=612.00", "-dDEVICEHEIGHTPOINTS=792.00", "-dFIXEDMEDIA", "-sOutputFile=%stdout",
        "-sstdout=%stderr", "-dNumRenderingThreads=4", "-dNumCopies=2", "-f", "/jobs/1/document.ps", "-c",
        "currentdevice pop"};
}

// Puts kzrender's own options before "--" and Ghostscript's whole command line, program path
// included, after it.
Args commandLine(const Args& front, const Args& ghostscript)
{
    Args args = {"kzrender"};
    args.insert(args.end(), front.begin(), front.end());
    args.push_back("--");
    args.insert(args.end(), ghostscript.begin(), ghostscript.end());
    return args;
}

// The 300 has to agree with -r300 in mainFilterArguments, or the accepting tests would be refused
// as otherResolution is. The last test takes both elements by index.
const Args kGeometry = {"--imageable-box=12,12,600,780.5", "--resolution=300"};

TEST(RenderArguments, TakesTheMainFilterArgumentsAsTheyAre)
{
    kzrender::RenderJob job;
    // An empty message means the line was accepted. ASSERT stops here on a refusal, since job's
    // fields would then prove nothing.
    ASSERT_EQ(kzrender::parseCommandLine(commandLine(kGeometry, mainFilterArguments()), &job), "");
    EXPECT_EQ(job.box.left, 12);
    EXPECT_EQ(job.box.bottom, 12);
    EXPECT_EQ(job.box.right, 600);
    // 780.5 has an exact binary form, so comparing without a tolerance holds.
    EXPECT_EQ(job.box.top, 780.5);
    EXPECT_EQ(job.resolution, 300);
    EXPECT_EQ(job.copies, 2);

    // Reading the copies must not take -dNumCopies=2 out: the whole list is kept in order, program
    // path included.
    EXPECT_EQ(job.ghostscriptArgs, mainFilterArguments());
}

TEST(RenderArguments, OneCopyWithoutNumCopies)
{
    Args gs = mainFilterArguments();
    // erase needs an iterator to a real element, so this text has to stay the same as in
    // mainFilterArguments.
    gs.erase(std::find(gs.begin(), gs.end(), "-dNumCopies=2"));
    kzrender::RenderJob job;
    ASSERT_EQ(kzrender::parseCommandLine(commandLine(kGeometry, gs), &job), "");
    EXPECT_EQ(job.copies, 1);
}

struct Refusal {
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    Args front;
    std::vector<std::pair<std::string, std::string>>
        replace;                   // Ghostscript argument and what takes its place ("" drops it)
    std::vector<std::string> add;  // further Ghostscript arguments
    const char* reason;            // part of the message
};

// Named by their names in test output, not by their bytes.
void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedCommandLines : public ::testing::TestWithParam<Refusal> { };

TEST_P(RefusedCommandLines, NameWhyTheyAreRefused)
{
    const Refusal& r = GetParam();
    Args gs = mainFilterArguments();
    for (const auto& [from, to] : r.replace) {
        auto at = std::find(gs.begin(), gs.end(), from);
        // Stops a case whose text is no longer among the arguments, before the end iterator is
        // erased or written through.
        ASSERT_NE(at, gs.end()) << from;
        if (to.empty())
            gs.erase(at);
        else
            *at = to;
    }
    // end() - 2 is "-c", so additions land after the document: secondDevice gives
    // "/jobs/1/document.ps", "-sDEVICE=png16m", "-c", "currentdevice pop".
    gs.insert(gs.end() - 2, r.add.begin(), r.add.end());
    kzrender::RenderJob job;
    const std::string why = kzrender::parseCommandLine(commandLine(r.front, gs), &job);
    // An accepted line gives an empty message, in which no reason is found, so wrongly accepting
    // also fails here.
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
}

// upsideDown has four valid numbers, but its bottom of 780 lies above its top of 12, and it gets
// the same message as malformed text. secondDevice and secondOutput leave the right argument in
// place, so they show that a good one does not excuse another.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCommandLines,
    ::testing::Values(Refusal{"noBox", {"--resolution=300"}, {}, {}, "imageable box and the resolution"},
        Refusal{"threeNumbers", {"--imageable-box=12,12,600", "--resolution=300"}, {}, {}, "not four numbers"},
        Refusal{"fiveNumbers", {"--imageable-box=1,2,3,4,5", "--resolution=300"}, {}, {}, "not four numbers"},
        Refusal{"notANumber", {"--imageable-box=12,12,600,7x0", "--resolution=300"}, {}, {}, "not four numbers"},
        Refusal{"infinite", {"--imageable-box=12,12,inf,780", "--resolution=300"}, {}, {}, "not four numbers"},
        Refusal{"upsideDown", {"--imageable-box=12,780,600,12", "--resolution=300"}, {}, {}, "not four numbers"},
        Refusal{"noResolution", {"--imageable-box=12,12,600,780"}, {}, {}, "imageable box and the resolution"},
        Refusal{"zeroResolution", {"--imageable-box=12,12,600,780", "--resolution=0"}, {}, {}, "not a number of dots"},
        Refusal{
            "otherResolution", {"--imageable-box=12,12,600,780", "--resolution=600"}, {}, {}, "do not render at -r600"},
        Refusal{"unknownOption", {"--imageable-box=12,12,600,780", "--resolution=300", "--fast"}, {}, {},
            "unknown option --fast"},
        Refusal{"otherDevice", kGeometry, {{"-sDEVICE=ppmraw", "-sDEVICE=pdfwrite"}}, {}, "-sDEVICE=pdfwrite"},
        Refusal{"secondDevice", kGeometry, {}, {"-sDEVICE=png16m"}, "-sDEVICE=png16m"},
        Refusal{"otherOutput", kGeometry, {{"-sOutputFile=%stdout", "-sOutputFile=/tmp/x"}}, {}, "-sOutputFile=/tmp/x"},
        Refusal{"secondOutput", kGeometry, {}, {"-o/tmp/x"}, "-o/tmp/x"},
        Refusal{"noOutput", kGeometry, {{"-sOutputFile=%stdout", ""}}, {}, "once each"},
        Refusal{"ownDisplayFormat", kGeometry, {}, {"-dDisplayFormat=0"}, "-dDisplayFormat=0"},
        Refusal{"withoutSafer", kGeometry, {{"-dSAFER", "-dNOSAFER"}}, {}, "lack -dSAFER"},
        Refusal{"copiesNotANumber", kGeometry, {{"-dNumCopies=2", "-dNumCopies=two"}}, {}, "no number of copies"},
        Refusal{"noCopies", kGeometry, {{"-dNumCopies=2", "-dNumCopies=0"}}, {}, "no number of copies"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(RenderArguments, NeedsGhostscriptArgumentsAfterTheSeparator)
{
    kzrender::RenderJob job;
    EXPECT_NE(kzrender::parseCommandLine({"kzrender", kGeometry[0], kGeometry[1]}, &job).find("no \"--\""),
        std::string::npos);
    // With "--" last there is a separator but nothing after it, which has a message of its own.
    EXPECT_NE(kzrender::parseCommandLine({"kzrender", kGeometry[0], kGeometry[1], "--"}, &job).find("no Ghostscript"),
        std::string::npos);
}

}  // namespace
