// SPDX-License-Identifier: Apache-2.0
// The queries over the job's options: string, integer and decoded.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kzsettings.h"

namespace {

using StringQuery = int32_t (*)(int, cups_option_t*, const char**);
using IntegerQuery = int32_t (*)(int, cups_option_t*);

using Entries = std::vector<std::pair<std::string, std::string>>;

// Checks the queries that look up a job's options in a libcups option list and return text, an
// integer or a decoded choice. Tables pair the text and integer queries with their keys, and the
// tests build a list from name and value pairs, then pass its count and pointer to each query. The
// list frees its entries when it goes out of scope, so text handed out by a query is valid only
// while the list lives, and copying is forbidden because two owners would free the same entries.
// Throughout, a missing list and a list without the key are separate cases.
struct OptionList {
    int count = 0;
    cups_option_t* options = nullptr;
    explicit OptionList(const Entries& entries)
    {
        // cupsAddOption may move the array and returns the new count, so both must be carried from
        // one call to the next. A name that is already present has its value replaced and does not
        // raise the count.
        for (const auto& [name, value] : entries)
            count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
    ~OptionList() { cupsFreeOptions(count, options); }
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;
};

// Gives a list that exists but lacks the key being asked for.
const std::pair<std::string, std::string> kUnrelated{"copies", "2"};

struct StringCase {
    const char* name;
    StringQuery query;
    const char* key;
};

// The keys cannot be derived from the function names, since several carry an additional ending
// such as TextEditTicket. A new text query needs a row here to be covered by the tests that loop
// over this table.
const StringCase kStringQueries[] = {
    {"getDocumentName", getDocumentName, "com.korvu.qvd.print.printsettings.DocumentName"},
    {"getPrintTypePassword", getPrintTypePassword, "com.korvu.qvd.print.printsettings.PrintTypePassword"},
    {"getPrintTypeUserName", getPrintTypeUserName, "com.korvu.qvd.print.printsettings.PrintTypeUserName"},
    {"getZMKUserPassword", getZMKUserPassword, "com.korvu.qvd.print.printsettings.ZMKUserPasswordTextEditTicket"},
    {"getZMKAdminUserPassword", getZMKAdminUserPassword,
        "com.korvu.qvd.print.printsettings.ZMKAdminUserPasswordTextEditTicket"},
    {"getZMKUserID", getZMKUserID, "com.korvu.qvd.print.printsettings.ZMKUserIDTextEditTicket"},
    {"getZMKLogin", getZMKLogin, "com.korvu.qvd.print.printsettings.ZMKLoginTextEditTicket"},
    {"getZMKAdminUserID", getZMKAdminUserID, "com.korvu.qvd.print.printsettings.ZMKAdminUserIDTextEditTicket"},
    {"getZMKAdminLogin", getZMKAdminLogin, "com.korvu.qvd.print.printsettings.ZMKAdminLoginTextEditTicket"},
};

struct IntegerCase {
    const char* name;
    IntegerQuery query;
    const char* key;
    // The answer when the list pointer is null, as opposed to a list that merely lacks the key.
    int32_t noList;
    int32_t keyAbsent;
};

// Only number-up tells the two cases apart: without a list it answers -1, and with a list that
// does not mention it, 1. The other rows answer -1 both times.
const IntegerCase kIntegerQueries[] = {
    {"getDocumentNameType", getDocumentNameType, "com.korvu.qvd.print.printsettings.DocumentNameType", -1, -1},
    {"getPrintType", getPrintType, "com.korvu.qvd.print.printsettings.PrintType", -1, -1},
    {"getZMKManageType", getZMKManageType, "com.korvu.qvd.print.printsettings.ZMKManageTypeListTicketKey", -1, -1},
    {"getZMKAdminUserIDList", getZMKAdminUserIDList, "com.korvu.qvd.print.printsettings.ZMKAdminUserIDListCtrlTicket",
        -1, -1},
    {"getZMKUserIDList", getZMKUserIDList, "com.korvu.qvd.print.printsettings.ZMKUserIDListCtrlTicket", -1, -1},
    {"getTotalSidesImaged", getTotalSidesImaged, "com.apple.print.PrintSettings.PMTotalSidesImaged..n.", -1, -1},
    {"getTotalBeginPages", getTotalBeginPages, "com.apple.print.PrintSettings.PMTotalBeginPages..n.", -1, -1},
    {"getNumberUp", getNumberUp, "number-up", -1, 1},
};

TEST(StringQueries, EachAnswersItsOwnKeyWithTheTextInTheList)
{
    // Each key gets a value made from its query's name, such as v-getZMKLogin, and all of them sit
    // in one list. A query that reads a neighbour's key therefore returns the wrong text.
    Entries entries;
    for (const StringCase& c : kStringQueries)
        entries.emplace_back(c.key, std::string("v-") + c.name);
    OptionList list(entries);
    for (const StringCase& c : kStringQueries) {
        const char* value = nullptr;
        EXPECT_EQ(c.query(list.count, list.options, &value), 0) << c.name;
        // This compares addresses, not text: the query must hand out the list's own string and not
        // a copy. The text itself is compared on the next line.
        EXPECT_EQ(value, cupsGetOption(c.key, list.count, list.options)) << c.name;
        EXPECT_STREQ(value, (std::string("v-") + c.name).c_str());
    }
}

TEST(StringQueries, NoListLeavesTheOutputAloneAndAnAbsentKeyNullsIt)
{
    OptionList unrelated(Entries{kUnrelated});
    const char sentinel[] = "caller's";
    for (const StringCase& c : kStringQueries) {
        const char* value = sentinel;
        // The count says 3 but the pointer is null, so the pointer has to decide. The output must
        // still point to the caller's text afterwards.
        EXPECT_EQ(c.query(3, nullptr, &value), -1) << c.name;
        EXPECT_EQ(value, sentinel) << c.name;
        // The variable still holds the sentinel here, so the null found below proves that the
        // query wrote it.
        EXPECT_EQ(c.query(unrelated.count, unrelated.options, &value), -1) << c.name;
        EXPECT_EQ(value, nullptr) << c.name;
    }
}

TEST(StringQueries, AnEmptyValueIsAnAnswer)
{
    OptionList list(Entries{{"com.korvu.qvd.print.printsettings.PrintTypePassword", ""}});
    const char* value = nullptr;
    EXPECT_EQ(getPrintTypePassword(list.count, list.options, &value), 0);
    EXPECT_STREQ(value, "");
}

TEST(IntegerQueries, EachReadsItsOwnKey)
{
    Entries entries;
    // Counting from 100 gives every key its own number and stays clear of -1, 0 and 1, which the
    // queries also use as answers for missing input.
    int32_t next = 100;
    for (const IntegerCase& c : kIntegerQueries)
        entries.emplace_back(c.key, std::to_string(next++));
    OptionList list(entries);
    // The second loop walks the table in the same order, so restarting the counter yields the
    // number stored for each key.
    next = 100;
    for (const IntegerCase& c : kIntegerQueries)
        EXPECT_EQ(c.query(list.count, list.options), next++) << c.name;
}

TEST(IntegerQueries, NoListAndAbsentKeyGiveTheirOwnAnswers)
{
    OptionList unrelated(Entries{kUnrelated});
    for (const IntegerCase& c : kIntegerQueries) {
        EXPECT_EQ(c.query(3, nullptr), c.noList) << c.name;
        EXPECT_EQ(c.query(unrelated.count, unrelated.options), c.keyAbsent) << c.name;
    }
}

TEST(IntegerQueries, ValuesAreReadLikeStrtolClampedTo32Bits)
{
    // Reading is decimal, skips leading white space and stops at the first character that does not
    // belong: 2up gives 2, 0x10 stops at the x and gives 0, and 08 is 8, not a bad octal number.
    // 2147483648 fits into a 64-bit long, where a plain cast would wrap it to a negative number,
    // so it must be clamped to INT32_MAX. The 26-digit rows overflow even that long.
    const struct {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"4", 4},
        {" 2up", 2},
        {"\t\n7", 7},
        {"up", 0},
        {"", 0},
        {"-3", -3},
        {"+5", 5},
        {"08", 8},
        {"0x10", 0},
        {"- 3", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        // The number-up entry is not alone in the list, so the query has to find it by name.
        OptionList list(Entries{kUnrelated, {"number-up", c.value}});
        EXPECT_EQ(getNumberUp(list.count, list.options), c.expected) << '"' << c.value << '"';
    }
}

TEST(JobOptionDecoders, NoListAndAbsentKey)
{
    OptionList unrelated(Entries{kUnrelated});
    // The page set tells a missing list (-1) from an absent key (0), whereas the output order
    // answers 0 for both, so its callers cannot see the difference.
    EXPECT_EQ(getPageSet(3, nullptr), -1);
    EXPECT_EQ(getPageSet(unrelated.count, unrelated.options), 0);
    EXPECT_EQ(getOutputOrder(3, nullptr), 0);
    EXPECT_EQ(getOutputOrder(unrelated.count, unrelated.options), 0);
}

TEST(JobOptionDecoders, ValuesMatchWholeAndCaseSensitive)
{
    // oddly and od rule out a comparison by prefix in either direction, and the trailing space in
    // one row shows that values are not trimmed. A value that is not recognised gives 0, the same
    // answer as an absent key, and is not reported as an error.
    const struct {
        const char* name;
        IntegerQuery query;
        const char* key;
        const char* value;
        int32_t expected;
    } cases[] = {
        {"getPageSet", getPageSet, "page-set", "odd", 1},
        {"getPageSet", getPageSet, "page-set", "even", 2},
        {"getPageSet", getPageSet, "page-set", "Odd", 0},
        {"getPageSet", getPageSet, "page-set", "EVEN", 0},
        {"getPageSet", getPageSet, "page-set", "odd ", 0},
        {"getPageSet", getPageSet, "page-set", "oddly", 0},
        {"getPageSet", getPageSet, "page-set", "od", 0},
        {"getPageSet", getPageSet, "page-set", "", 0},
        {"getOutputOrder", getOutputOrder, "OutputOrder", "Reverse", 1},
        {"getOutputOrder", getOutputOrder, "OutputOrder", "reverse", 0},
        {"getOutputOrder", getOutputOrder, "OutputOrder", "Normal", 0},
        {"getOutputOrder", getOutputOrder, "OutputOrder", "ReverseOrder", 0},
    };
    for (const auto& c : cases) {
        OptionList list(Entries{{c.key, c.value}});
        EXPECT_EQ(c.query(list.count, list.options), c.expected) << c.name << " \"" << c.value << '"';
    }
}

}  // namespace
