/*
 * Checks the argument vector built for Ghostscript from a RenderRequest, without starting
 * Ghostscript. The vector opens with the program, and effect switches stand directly before the
 * input. It ends with the input and the snippet kShowDrawnPage. Since the order carries meaning,
 * several tests cut a tail off the vector and compare by position, so a new argument after the
 * input breaks them.
 */
#include "ghostscript_args.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using kzmain::ghostscriptArguments;
using kzmain::RenderRequest;

TEST(GhostscriptArguments, RenderSafelyAtTheJobsSizeAndResolution)
{
    // The sizes are floats, yet must appear as 595.28 and 841.89, without the extra digits a float
    // shows at full precision.
    std::vector<std::string> args = ghostscriptArguments("/usr/bin/gs", {300, 595.28f, 841.89f, "/tmp/job"});
    EXPECT_EQ(args.front(), "/usr/bin/gs");
    for (const char* wanted : {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r300",
             "-dDEVICEWIDTHPOINTS=595.28", "-dDEVICEHEIGHTPOINTS=841.89", "-dFIXEDMEDIA", "-sOutputFile=%stdout"})
        EXPECT_NE(std::find(args.begin(), args.end(), wanted), args.end()) << wanted;
}

TEST(GhostscriptArguments, TheInputComesLastAndCannotReadAsASwitch)
{
    // The tail is what the vector must end with, from the switch that introduces the input
    // onwards.
    struct Case {
        std::string path;
        std::vector<std::string> tail;
    };
    // An absolute path passes unchanged. Any other gets "./" in front, so a leading "-" or
    // "%pipe%" is read as part of a file name. An empty path becomes "-" and has no "-f".
    const Case cases[] = {
        {"/var/spool/cups/tmp/job", {"-f", "/var/spool/cups/tmp/job", "-c", kzmain::kShowDrawnPage}},
        {"-sOutputFile=/tmp/stolen", {"-f", "./-sOutputFile=/tmp/stolen", "-c", kzmain::kShowDrawnPage}},
        {"%pipe%touch x", {"-f", "./%pipe%touch x", "-c", kzmain::kShowDrawnPage}},
        {"job.ps", {"-f", "./job.ps", "-c", kzmain::kShowDrawnPage}},
        {"", {"-", "-c", kzmain::kShowDrawnPage}},  // standard input
    };
    // The search for the path in the earlier arguments is skipped for an empty path, because an
    // empty string is found in every argument.
    for (const Case& c : cases) {
        std::vector<std::string> args = ghostscriptArguments("gs", {600, 612, 792, c.path});
        // Must stop the test here: with fewer arguments the iterator below would start before the
        // vector.
        ASSERT_GE(args.size(), c.tail.size());
        std::vector<std::string> tail(args.end() - static_cast<long>(c.tail.size()), args.end());
        EXPECT_EQ(tail, c.tail) << c.path;
        // The path appears nowhere else.
        for (size_t i = 0; !c.path.empty() && i < args.size() - c.tail.size(); ++i)
            EXPECT_EQ(args[i].find(c.path), std::string::npos) << args[i];
    }
}

TEST(GhostscriptArguments, BandThreadsFollowTheProcessorsUpToFour)
{
    // Pairs of processors and expected threads: one processor gives 0, as does an unknown count of
    // 0, and 16 are held to 4.
    const int processors[][2] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {16, 4}};
    for (const auto& p : processors)
        EXPECT_EQ(kzmain::renderingThreadsFor(p[0]), p[1]) << p[0] << " processors";

    auto has = [](const std::vector<std::string>& args, const std::string& prefix) {
        // rfind from position 0 matches only at the start, so a switch can be looked for with or
        // without its value.
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
    };
    RenderRequest request{600, 612, 792, "job"};
    std::vector<std::string> plain = ghostscriptArguments("gs", request);
    // A request whose thread count was not set gets no switch at all, rather than one with the
    // value 0.
    EXPECT_FALSE(has(plain, "-dNumRenderingThreads"));
    request.renderingThreads = 3;
    std::vector<std::string> levers = ghostscriptArguments("gs", request);
    EXPECT_TRUE(has(levers, "-dNumRenderingThreads=3"));
    // The thread switch must not end up behind the closing snippet.
    EXPECT_EQ(levers.back(), plain.back());
}

}  // namespace

namespace {

using kzmain::RenderEffects;

// Each effect is fixed text of ours in front of the input; none is there unasked.
TEST(GhostscriptArguments, EffectsComeAsFixedSwitches)
{
    struct Case {
        const char* name;
        RenderEffects effects;
        std::vector<std::string> args;
    };
    RenderEffects mono;
    mono.monochrome = true;
    mono.monochromeProfile = "/usr/lib/cups/filter/kz-monochrome.icc";
    RenderEffects lighter;
    lighter.tonerSaver = true;
    RenderEffects turned;
    turned.turnPage = true;
    RenderEffects somePages;
    somePages.pageList = "1,3";
    const Case cases[] = {
        {"none", RenderEffects{}, {}},
        {"monochrome", mono, {"-sOutputICCProfile=/usr/lib/cups/filter/kz-monochrome.icc"}},
        {"toner saver", lighter, {"-c", "<</Install{{0.5 mul 0.5 add}settransfer}>>setpagedevice", "-f"}},
        {"turned page", turned, {"-dLeadingEdge=2"}},
        {"blank pages left out", somePages, {"-sPageList=1,3"}},
    };
    for (const Case& c : cases) {
        // The effect is checked alone first, then in its place in the whole command line.
        EXPECT_EQ(kzmain::effectArguments(c.effects), c.args) << c.name;
        RenderRequest request{600, 612, 792, "/tmp/job"};
        request.effects = c.effects;
        std::vector<std::string> args = ghostscriptArguments("gs", request);
        // The 4 are "-f", the path, "-c" and the snippet. For toner saver, with 3 arguments of its
        // own, the tail has 7 entries: it starts at the effect's "-c", and the path is at index 4,
        // third from the end.
        std::vector<std::string> tail(args.end() - static_cast<long>(c.args.size()) - 4, args.end());
        EXPECT_EQ(tail.front(), c.args.empty() ? "-f" : c.args.front()) << c.name;
        EXPECT_EQ(tail[tail.size() - 3], "/tmp/job") << c.name;
    }
}

}  // namespace
