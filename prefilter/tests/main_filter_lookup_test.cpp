#include "main_filter.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

struct LookupCase {
    std::string ppd;
    int result;
    std::string path;
};

TEST(FindMainFilter, TakesTheQuotedValueOfTheFirstMatchingLine)
{
    const std::string head = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Korvu KZ\"\n";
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
        {"*KVMainFilter\n*KVMainFilter: \"/second\"\n", 0, ""},
        {"*KVMainFilter: \"/first\"\n*KVMainFilter: \"/second\"\n", 0, "/first"},
        {"*KVMainFilterPath: \"/longer/keyword\"\n", 0, "/longer/keyword"},
        {"*%KVMainFilter: \"/commented\"\n*KVMainFilter: \"/real\"\n", 0, "/real"},
        // Lines longer than the read buffer come in pieces, each tested as a line.
        {"*Comment: \"" + std::string(1012, 'x') + "*KVMainFilter: \"/piece\"\n", 0, "/piece"},
        {head + "*%KVMainFilter: \"/commented\"\n", -1, ""},
        {head + " *KVMainFilter: \"/indented\"\n", -1, ""},
        {head + "*kvMainFilter: \"/lower\"\n", -1, ""},
        {head + "*KVMainFilte: \"/short\"\n", -1, ""},
        {"", -1, ""},
    };
    for (const LookupCase& c : cases) {
        std::string text = c.ppd;
        FILE* ppd = fmemopen(text.data(), text.size() + 1, "r");
        ASSERT_NE(ppd, nullptr);
        char path[1024] = "stale";
        EXPECT_EQ(findMainFilter(ppd, path, sizeof path), c.result) << c.ppd;
        EXPECT_EQ(path, c.path) << c.ppd;
        fclose(ppd);
    }
}

}  // namespace
