// SPDX-License-Identifier: Apache-2.0
#include "main_filter.h"

#include "test_files.h"

#include <cstdio>
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks findMainFilter on PPD texts held in memory, comparing the return value and the path with
// a table of cases. lookUp runs the function on a stream over the text. For the cases about PPD
// syntax, libcupsValue also has libcups parse the same text from a file, so the table itself is
// held to what libcups does. A result of 0 with an empty path means that the keyword was found
// without a usable value, while -1 stands for no match or a refused path.
struct LookupCase {
    std::string ppd;
    int result;
    std::string path;
};

struct Lookup {
    int result;
    std::string path;
};

// The text is taken by value because fmemopen wants a writable buffer, which must live until
// fclose. A pathSize above 2048 would overstate the array below.
Lookup lookUp(std::string text, size_t pathSize = 1024)
{
    FILE* ppd = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(ppd, nullptr);
    // The old content shows whether a failed lookup clears the path: the cases with -1 expect an
    // empty string, not "stale".
    char path[2048] = "stale";
    int result = findMainFilter(ppd, path, pathSize, nullptr);
    fclose(ppd);
    return {result, path};
}

// The value libcups gives the first *KVMainFilter of the PPD ("-" for none).
std::string libcupsValue(const std::string& text)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("queue.ppd"), text);
    ppd_file_t* ppd = ppdOpenFile(dir.file("queue.ppd").c_str());
    if (!ppd)
        return "<libcups refuses the PPD>";
    ppd_attr_t* attr = ppdFindAttr(ppd, "KVMainFilter", nullptr);
    // Copied into a string before ppdClose frees the attribute. An attribute without a value
    // counts as none.
    std::string value = attr && attr->value ? attr->value : "-";
    ppdClose(ppd);
    return value;
}

TEST(FindMainFilter, TakesTheQuotedValueOfTheFirstMatchingLine)
{
    const std::string head = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Korvu KZ\"\n";
    // In the long comment case, 11 characters of keyword and quote plus 1012 x's put
    // "*KVMainFilter" at offset 1023. That is where a second fgets into a 1024-byte buffer would
    // begin, so reading in pieces would wrongly find a line there.
    const LookupCase cases[] = {
        {head + "*KVMainFilter: \"/usr/lib/cups/filter/kzmain\"\n*End\n", 0, "/usr/lib/cups/filter/kzmain"},
        {"*KVMainFilter: \"/opt/kz/main\"\r\n", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"/opt/kz/main\"  \t\n", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"/opt/kz/main\" \"/tmp/other\"\n", 0, "/opt/kz/main"},
        {"*KVMainFilter:\"/opt/kz/main\"", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"/opt/kz/main\n", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"/opt/kz/main\r\n", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"/opt/kz/main", 0, "/opt/kz/main"},
        {"*KVMainFilter: \"\"\n", 0, ""},
        {"*KVMainFilter: /opt/kz/main\n", 0, ""},
        {"*KVMainFilter: \"/first\"\n*KVMainFilter: \"/second\"\n", 0, "/first"},
        {"*%KVMainFilter: \"/commented\"\n*KVMainFilter: \"/real\"\n", 0, "/real"},
        {head + "*%KVMainFilter: \"/commented\"\n", -1, ""},
        // Longer than any line buffer: read whole, not in pieces tested as lines.
        {head + "*Comment: \"" + std::string(1012, 'x') + "*KVMainFilter: \"/piece\"\n", -1, ""},
        {head + " *KVMainFilter: \"/indented\"\n", -1, ""},
        {head + "*kvMainFilter: \"/lower\"\n", -1, ""},
        {head + "*KVMainFilte: \"/short\"\n", -1, ""},
        {"", -1, ""},
    };
    for (const LookupCase& c : cases) {
        Lookup found = lookUp(c.ppd);
        EXPECT_EQ(found.result, c.result) << c.ppd;
        EXPECT_EQ(found.path, c.path) << c.ppd;
    }
}

// Lines as libcups reads them: the whole keyword, CR, LF or CR LF at the
// end, and nothing inside a quoted value that runs over several lines.
TEST(FindMainFilter, ReadsThePpdAsLibcupsDoes)
{
    const std::string head = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Korvu KZ\"\n";
    const std::string real = "*KVMainFilter: \"/opt/kz/main\"\n";
    // A line with the right keyword but no colon is passed over, while an option name before the
    // colon is accepted. The 0x1A bytes are dropped from both keyword and value.
    const LookupCase cases[] = {
        {head + "*KVMainFilterOld: \"/old\"\n" + real, 0, "/opt/kz/main"},
        {head + "*KVMainFilter\n" + real, 0, "/opt/kz/main"},
        {head + "*KVMainFilter Default\n" + real, 0, "/opt/kz/main"},
        {head + "*KVMainFilter Default/Standard: \"/opt/kz/std\"\n" + real, 0, "/opt/kz/std"},
        {head + "*KVMainFilter\t: \"/opt/kz/tab\"\n", 0, "/opt/kz/tab"},
        {head + "*KVMainFilterPath: \"/longer/keyword\"\n", -1, ""},
        {head + "*JCLBegin: \"<1B>%-12345X\n*KVMainFilter: /inside/a/value\n\"\n*End\n" + real, 0, "/opt/kz/main"},
        {head + "*% a \"quote in a comment\n*KVMainFilter: \"/opt/kz/main\"\n", 0, "/opt/kz/main"},
        {head + "*Foo \"x: no value opened\n" + real, 0, "/opt/kz/main"},
        {"*PPD-Adobe: \"4.3\"\r*ModelName: \"Korvu KZ\"\r*KVMainFilter: \"/opt/kz/cr\"\r*End\r", 0, "/opt/kz/cr"},
        {"*PPD-Adobe: \"4.3\"\r\n*Foo: \"two\r\nlines\"\r\n*KVMainFilter: \"/opt/kz/crlf\"\r\n", 0, "/opt/kz/crlf"},
        {head + "*KV\x1aMainFilter: \"/opt/kz/\x1amain\"\n", 0, "/opt/kz/main"},
    };
    for (const LookupCase& c : cases) {
        Lookup found = lookUp(c.ppd);
        EXPECT_EQ(found.result, c.result) << c.ppd;
        EXPECT_EQ(found.path, c.path) << c.ppd;
        // Each text here starts with *PPD-Adobe, without which libcups refuses a PPD. A refusal
        // returns its own message, so it cannot pass for the "-" of a missing attribute.
        EXPECT_EQ(libcupsValue(c.ppd), c.result == 0 ? c.path : "-") << c.ppd;
    }
}

// A path that does not fit is refused whole: a shortened one names another file.
TEST(FindMainFilter, RefusesAPathThatDoesNotFit)
{
    const std::string fits(1023, 'p');
    // The first path has 1023 characters and fills the 1024 bytes exactly with its NUL; the second
    // is one longer and is refused. The last text gives its length of 31 because the constructor
    // would otherwise stop at the embedded NUL. That path is refused too, since as a C string it
    // would name "/opt/kz".
    const LookupCase cases[] = {
        {"*KVMainFilter: \"/" + fits.substr(1) + "\"\n", 0, "/" + fits.substr(1)},
        {"*KVMainFilter: \"/" + fits + "\"\n", -1, ""},
        // Once cut to the 1007 characters that fit beside the keyword in a 1024-byte line.
        {"*KVMainFilter: \"/" + std::string(1014, 'p') + "\"\n", 0, "/" + std::string(1014, 'p')},
        {std::string("*KVMainFilter: \"/opt/kz\0/main\"\n", 31), -1, ""},
    };
    for (const LookupCase& c : cases) {
        Lookup found = lookUp(c.ppd);
        EXPECT_EQ(found.result, c.result) << c.ppd.size();
        EXPECT_EQ(found.path, c.path) << c.ppd.size();
    }
    // The path has 12 characters, so 13 bytes are the least that hold it with its NUL.
    EXPECT_EQ(lookUp("*KVMainFilter: \"/opt/kz/main\"\n", 13).path, "/opt/kz/main");
    EXPECT_EQ(lookUp("*KVMainFilter: \"/opt/kz/main\"\n", 12).result, -1);
}

}  // namespace
