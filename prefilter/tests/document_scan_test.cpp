// SPDX-License-Identifier: Apache-2.0
#include "document_scan.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An absent handed and an empty one mean different things: absent when the creator did not match,
// empty when it matched but no feature was stored.
struct Outcome {
    int endedAt = -1;             // index of the line that ended the scan, -1 if none did
    std::optional<Pairs> handed;  // what finishScan handed back, newest first
};

// Plays the caller's part: feeds lines until scanLine returns false, then asks finishScan for the
// result. Lines behind the one that ended the scan are not shown to it, so a feature there must
// not turn up in handed.
Outcome scanAll(const std::vector<std::string>& lines)
{
    // The braces zero every member; each call starts from a scan that has seen nothing.
    DocumentScan scan{};
    Outcome outcome;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!scanLine(&scan, lines[i].c_str())) {
            outcome.endedAt = static_cast<int>(i);
            break;
        }
    }
    FeatureList list = finishScan(&scan);
    // finishScan must leave no list behind in the scan, since the list is released below and a
    // pointer kept there would dangle.
    EXPECT_EQ(scan.features, nullptr);
    if (list) {
        Pairs pairs;
        for (FeatureEntry* e = list; e; e = e->next) {
            // The size counts the terminating NUL: "A4" has a valueSize of 3.
            EXPECT_EQ(e->valueSize, static_cast<int32_t>(std::strlen(e->value) + 1));
            // The strings are copied, so the outcome stays valid after releaseFeatures.
            pairs.emplace_back(e->key, e->value);
        }
        outcome.handed = pairs;
        releaseFeatures(list);
    } else if (scan.creatorMatched) {
        // A null list alone cannot tell a match without features from no match; creatorMatched
        // decides between them.
        outcome.handed = Pairs{};
    }
    return outcome;
}

const std::string kMatched = "%%Creator: OpenOffice.org 1.1";
const std::string kPageSizeA4 = "%%BeginFeature: *PageSize A4";

struct DocumentCase {
    const char* name;
    std::vector<std::string> lines;
    int endedAt;
    std::optional<Pairs> handed;
};

// In the first case the scan ends at index 10, "%%EndPageSetup", so InputSlot behind it is
// missing, and Duplex precedes PageSize because the newest comes first. In the last one "gsave" at
// index 2 ends the scan before the PageSize line is seen, which leaves an empty list rather than
// none.
std::vector<DocumentCase> documentCases()
{
    return {
        {"office_document_ends_at_end_of_page_setup",
            {"%!PS-Adobe-3.0", kMatched, "%%Pages: 1", "%%EndComments", "%%Page: 1 1", "%%BeginPageSetup", kPageSizeA4,
                "%%EndFeature", "%%BeginFeature: *Duplex DuplexNoTumble", "%%EndFeature", "%%EndPageSetup",
                "%%BeginFeature: *InputSlot Tray2"},
            10, Pairs{{"Duplex", "DuplexNoTumble"}, {"PageSize", "A4"}}},
        {"page_count_and_page_box_are_no_page_start",
            {kMatched, "%%Pages: 2", "%%PageBoundingBox: 0 0 595 842", "%%PageOrder: Ascend", "gsave", "0 0 moveto",
                "%%EndPageSetup", kPageSizeA4},
            -1, Pairs{{"PageSize", "A4"}}},
        {"first_creator_line_decides_for_a_match",
            {"%%Creator: OpenOffice.org 1.0", "%%Creator: groff 1.22", kPageSizeA4}, -1, Pairs{{"PageSize", "A4"}}},
        {"first_creator_line_decides_against", {"%%Creator: groff 1.22", kMatched, kPageSizeA4}, 0, std::nullopt},
        {"features_without_a_creator_are_not_handed_back", {"%!PS", kPageSizeA4, "%%Page: 1 1"}, -1, std::nullopt},
        {"features_before_the_creator_count", {"%%BeginFeature: *Duplex None", kMatched, kPageSizeA4}, -1,
            Pairs{{"PageSize", "A4"}, {"Duplex", "None"}}},
        {"a_later_feature_replaces_an_earlier", {kMatched, kPageSizeA4, "%%BeginFeature: *PageSize Letter"}, -1,
            Pairs{{"PageSize", "Letter"}}},
        {"matched_creator_without_features", {kMatched, "%%Page: 1 1", "gsave", kPageSizeA4}, 2, Pairs{}},
    };
}

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its raw
// bytes.
void PrintTo(const DocumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class DocumentCases : public testing::TestWithParam<DocumentCase> { };

TEST_P(DocumentCases, EndsWhereExpectedAndHandsBackTheFeatures)
{
    const DocumentCase& c = GetParam();
    Outcome outcome = scanAll(c.lines);
    EXPECT_EQ(outcome.endedAt, c.endedAt);
    EXPECT_EQ(outcome.handed, c.handed);
}

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentCases, testing::ValuesIn(documentCases()),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CreatorLine, MatchesTheTableByPrefixOfItsFirstTwoWords)
{
    std::string padded = "OpenOffice.org" + std::string(241, 'x');  // 255 characters
    // The version is compared by prefix too: "1.10" passes through 1.1 and "70" through 7. In the
    // long lines the name takes 255 characters, so the version word is "1.1yyy…" in the first,
    // with " 2.0" left unread, and 45 times y in the second.
    struct Case {
        std::string line;
        bool matches;
    } cases[] = {
        {"%%Creator: OpenOffice.org 1.0", true},
        {"%%Creator: OpenOffice.org 1.1.4", true},
        {"%%Creator: OpenOffice.org 1.10", true},
        {"%%Creator: OpenOffice.org 2.0", false},
        {"%%Creator: StarSuite 7", true},
        {"%%Creator: StarSuite 70", true},
        {"%%Creator: StarSuite 8", false},
        {"%%Creator: StarSuite7", false},
        {"%%Creator: openoffice.org 1.1", false},
        {"%%Creator: (OpenOffice.org 1.1)", false},
        {"%%Creator:OpenOffice.org\t1.0", true},
        {"%%Creator: \t OpenOffice.org-Writer \t 1.1-beta (Linux)", true},
        {"%%Creator: OpenOffice.org", false},
        {"%%Creator: OpenOffice.org   ", false},
        {"%%Creator:", false},
        {"%%Creator: OpenOffice.org\r1.1", false},  // CR is a word character
        // The name word is cut after 255 characters; the version word starts right there.
        {"%%Creator: " + padded + "1.1" + std::string(42, 'y') + " 2.0", true},
        {"%%Creator: " + padded + std::string(45, 'y') + " 1.1", false},
    };
    for (const Case& c : cases) {
        // The feature line behind the creator makes the result visible: a match runs to the end
        // and hands it back, a mismatch ends the scan at index 0 with nothing handed back.
        Outcome outcome = scanAll({c.line, kPageSizeA4});
        EXPECT_EQ(outcome.endedAt, c.matches ? -1 : 0) << c.line;
        EXPECT_EQ(outcome.handed.has_value(), c.matches) << c.line;
    }
}

TEST(PageRules, OnlyLinesAfterTheFirstPageLineEndTheScan)
{
    struct Case {
        const char* line;
        bool endsAfterPage;
    } cases[] = {
        {"%%EndPageSetup", true},
        {"gsave", true},
        {"gsavex", true},
        {"0 0 moveto", true},
        {"9", true},
        {" gsave", false},
        {"\tgsave", false},
        {"", false},
        {"%%Page: 2 2", false},
        {"%%BeginPageSetup", false},
        {"/F0 10 selectfont", false},
    };
    for (const Case& c : cases) {
        // Ahead of the page line no case may end the scan, nor may the page line that follows it.
        EXPECT_EQ(scanAll({kMatched, c.line, "%%Page: 1 1"}).endedAt, -1) << c.line;
        // Behind the page line the tested line has index 2, the expected end when it counts as
        // page content.
        EXPECT_EQ(scanAll({kMatched, "%%Page: 1 1", c.line}).endedAt, c.endsAfterPage ? 2 : -1) << c.line;
    }
}

TEST(FeatureLine, TakesTheKeywordAfterTheStarAndTheNextWordAsItsValue)
{
    std::string key300(300, 'k');
    std::string key255(255, 'k');
    std::string value300(300, 'v');
    // An empty stored list still expects a handed back list, as the creator matched. A key of 300
    // k is cut after 255 and the other 45 become its value, so "A4" is ignored; with exactly 255
    // nothing is left for a value and no feature is stored.
    struct Case {
        std::string line;
        Pairs stored;
    } cases[] = {
        {"%%BeginFeature: *PageSize A4", {{"PageSize", "A4"}}},
        {"%%BeginFeature:*PageSize A4", {{"PageSize", "A4"}}},
        {"%%BeginFeature: junk *PageSize\tA4 more words", {{"PageSize", "A4"}}},
        {"%%BeginFeature: **PageSize A4", {{"*PageSize", "A4"}}},
        {"%%BeginFeature: *Watermark a=b", {{"Watermark", "a=b"}}},
        {"%%BeginFeature: *PageSize A4\r", {{"PageSize", "A4\r"}}},
        {"%%BeginFeature: *PageSize", {}},
        {"%%BeginFeature: *PageSize \t ", {}},
        {"%%BeginFeature: *PageSize\r", {}},
        {"%%BeginFeature: PageSize A4", {}},
        {"%%BeginFeature: * PageSize A4", {}},
        {"%%BeginFeature: *", {}},
        {"%%BeginFeature: *" + key300 + " A4", {{key255, std::string(45, 'k')}}},
        {"%%BeginFeature: *" + key255, {}},
        {"%%BeginFeature: *InputSlot " + value300, {{"InputSlot", std::string(255, 'v')}}},
    };
    for (const Case& c : cases) {
        Outcome outcome = scanAll({kMatched, c.line});
        EXPECT_EQ(outcome.endedAt, -1);
        EXPECT_EQ(outcome.handed, c.stored) << c.line;
    }
}

}  // namespace
