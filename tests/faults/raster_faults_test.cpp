// SPDX-License-Identifier: Apache-2.0
// The fault table of ppmtokzraster: hostile input, broken PPDs and a consumer
// that goes away, each run as the scheduler would run the filter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fault_checks.h"
#include "process_runner.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

using kztest::ppmHeader;
using kztest::ppmPage;
using kztest::ppmPixels;
using kztest::rasterHeader;
using kztest::rasterPage;

const std::string kFilterPpd = std::string(KZ_SHARED_FIXTURES) + "/filter.ppd";

struct RasterRun {
    std::string input;
    std::string ppd;
    std::string options;
    size_t closeStdoutAfter;
};

RasterRun job(const std::string& input, const std::string& ppd = kFilterPpd, const std::string& options = "",
    size_t closeStdoutAfter = 0)
{
    return {input, ppd, options, closeStdoutAfter};
}

// Runs the filter with an empty TMPDIR of its own, which must stay empty.
kztest::ProcessResult runFilter(const RasterRun& run)
{
    kztest::TempDir tmp;
    kztest::ProcessSpec launch;
    launch.program = PPMTOKZRASTER;
    launch.argv = {"kz-queue", "17", "alice", "report", "1", run.options};
    launch.env["PPD"] = run.ppd;
    launch.env["TMPDIR"] = tmp.path();
    launch.stdinData = run.input;
    launch.closeStdoutAfter = run.closeStdoutAfter;
    kztest::ProcessResult r = kztest::runProcess(launch);
    kzfault::expectEmpty(tmp.path());
    return r;
}

// In filter.ppd the default size cuts a 20 x 10 page to 13 x 6 at 600 dpi.
const std::string kPixels = ppmPixels(20, 10, 255, 1);
const std::string kPage = ppmHeader(20, 10, 255) + kPixels;
const std::string kPageOut = rasterPage(kPixels, 20, 3, 3, 2, 13, 6, 600);

struct Row {
    const char* name;
    RasterRun run;
    int status;
    std::string error;                  // part of the one ERROR line; empty: no message
    std::optional<std::string> output;  // the whole of standard output, when it matters
};

void checkRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::ProcessResult r = runFilter(row.run);
        kzfault::expectEnd(r, row.status, row.error);
        if (row.output) {
            EXPECT_TRUE(r.out == *row.output) << r.out.size() << " bytes out";
        }
    }
}

TEST(RasterFaults, InputThatEndsEarlyOrClaimsTooMuch)
{
    checkRows({
        {"ends inside a page header", job(kPage + "P6\n20 10"), 1, "ends inside the header of page 2", kPageOut},
        {"ends inside a header comment", job(kPage + "P6\n# made by"), 1, "header of page 2", kPageOut},
        {"ends right after the magic", job(kPage + "P6\n"), 1, "header of page 2", kPageOut},
        // A stray byte is not a page: the stream ends there, as after a page.
        {"ends inside the magic", job(kPage + "P"), 0, "", kPageOut},
        {"bytes that never form a magic", job(kPage + std::string(3000, 'P') + "6 1 1 255\n"), 0, "", kPageOut},
        // After a whole magic, a header that goes wrong loses a page: no success.
        {"width token too long", job(kPage + "P6 " + std::string(3000, '7') + " 10 255\n" + kPixels), 1,
            "header of page 2 has a token or comment longer than 2046 bytes at its width", kPageOut},
        {"comment too long", job(kPage + "P6 20\n#" + std::string(3000, 'c') + "\n10 255\n" + kPixels), 1,
            "longer than 2046 bytes at its height", kPageOut},
        {"height not a number", job(kPage + "P6 20 ten 255\n" + kPixels), 1,
            "header of page 2 has no number for its height", kPageOut},
        {"maxval missing, pixels follow", job(kPage + "P6 20 10 \n\n" + kPixels), 1, "no number for its maxval",
            kPageOut},
        // Rows 2 to 4 of the second page are kept and written before the end.
        {"ends between two rows", job(kPage + kPage.substr(0, kPage.size() - 5 * 60)), 1,
            "ends inside page 2, in row 6 of 10", kPageOut + kPageOut.substr(0, 44 + 3 * 39)},
        {"width 2^31-1", job(kPage + "P6 2147483647 1 255\n"), 1, "too large", kPageOut},
        {"height 2^31-1", job(kPage + "P6 1 2147483647 255\n"), 1, "too large", kPageOut},
        {"width 2^31-1 without rows", job(kPage + "P6 2147483647 0 255\n"), 1, "too large", kPageOut},
        {"width clamped to 2^31-1", job("P6 99999999999 1 65535\n"), 1, "too large", ""},
        // Rows of no bytes: the header goes out and the stream goes on at once.
        {"height 2^31-1 of empty rows", job("P6 0 2147483647 255\n" + kPage), 0, "",
            rasterHeader(0, 6, 3, 600) + kPageOut},
    });
}

TEST(RasterFaults, BrokenPpds)
{
    kztest::TempDir dir;
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
    kztest::writeFile(dir.file("empty.ppd"), "");
    kztest::writeFile(dir.file("garbage.ppd"), garbage);
    kztest::writeFile(dir.file("no-sizes.ppd"),
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"NOSIZE.PPD\"\n"
        "*Manufacturer: \"Korvu\"\n*Product: \"(Korvu KZ test)\"\n*ModelName: \"Korvu KZ test\"\n"
        "*ShortNickName: \"Korvu KZ test\"\n*NickName: \"Korvu KZ test\"\n");
    checkRows({
        {"empty PPD", job(kPage, dir.file("empty.ppd")), 1, dir.file("empty.ppd"), ""},
        {"binary garbage PPD", job(kPage, dir.file("garbage.ppd")), 1, dir.file("garbage.ppd"), ""},
        {"valid PPD without page sizes", job(kPage, dir.file("no-sizes.ppd")), 255,
            "No PageSize & PageRegion specified", ""},
    });
}

// Quotes are the options syntax's own; any other odd text names no choice,
// so the PPD's default stays.
TEST(RasterFaults, HostileOptionStrings)
{
    const std::string wide = rasterPage(kPixels, 20, 3, 0, 0, 20, 10, 600);
    const std::string word(300, 'w');
    checkRows({
        {"quoted choice", job(kPage, kFilterPpd, "PageSize=\"Wide\""), 0, "", wide},
        {"single-quoted choices", job(kPage, kFilterPpd, "PageSize='Wide' KVOutputMode='300x300'"), 0, "",
            rasterPage(kPixels, 20, 3, 0, 0, 20, 10, 300)},
        {"'=' inside the choice", job(kPage, kFilterPpd, "PageSize=Wide=1 =Wide"), 0, "", kPageOut},
        {"control bytes", job(kPage, kFilterPpd, "PageSize=\x01\x1b[2J\x7f KVOutputMode=300x300\x01"), 0, "", kPageOut},
        {"300-character words", job(kPage, kFilterPpd, word + "=" + word + " PageSize=" + word), 0, "", kPageOut},
        // Once a 0 x 0 page with status 0: the job ends before any output, like one without a page size.
        {"custom size beyond the PPD's limits", job(kPage, KZ_BUNDLED_PPD, "PageSize=Custom.3e38x3e38"), 255,
            "custom page size 3e+38 x 3e+38 points is outside the printer's limits of 216 x 279 to 612 x 1008", ""},
        {"custom size below the PPD's limits", job(kPage, KZ_BUNDLED_PPD, "PageSize=Custom.1x1"), 255,
            "custom page size 1 x 1 points", ""},
        {"custom size that is not a number", job(kPage, KZ_BUNDLED_PPD, "PageSize=Custom.nanxnan"), 255,
            "outside the printer's limits", ""},
    });
}

// The consumer reads the first page whole and goes away; the second page is
// larger than the filter's enlarged 1 MiB pipe holds, so its write must fail,
// not kill the filter.
TEST(RasterFaults, ConsumerClosesThePipeAfterOnePage)
{
    const std::string first = ppmPage(10, 10, 255, 2);
    const std::string firstOut = rasterPage(ppmPixels(10, 10, 255, 2), 10, 3, 0, 0, 10, 10, 600);
    kztest::ProcessResult r
        = runFilter(job(first + ppmPage(700, 700, 255, 3), KZ_BUNDLED_PPD, "PageSize=Letter", firstOut.size()));
    kzfault::expectEnd(r, 1, "unable to write the raster output: Broken pipe");
    EXPECT_TRUE(r.out == firstOut);
}

}  // namespace
