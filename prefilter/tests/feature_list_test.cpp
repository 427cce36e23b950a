// SPDX-License-Identifier: Apache-2.0
#include "feature_list.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The list made again without the entry whose key equals key: what the scan
// would have built had it never seen that feature.
void removeFeature(FeatureList* list, const char* key)
{
    // putFeature places each entry at the front, so the entries are put back oldest first. From C,
    // B, A without B, the walk collects A, B, C and puts A then C, which gives C, A again.
    std::vector<const FeatureEntry*> oldestFirst;
    for (const FeatureEntry* e = *list; e; e = e->next)
        oldestFirst.insert(oldestFirst.begin(), e);
    FeatureList rebuilt = nullptr;
    for (const FeatureEntry* e : oldestFirst) {
        if (std::strcmp(e->key, key) != 0) {
            ASSERT_EQ(putFeature(&rebuilt, e->key, e->value, e->valueSize), 0);
        }
    }
    // The old entries go only after the loop, because oldestFirst points into them and putFeature
    // reads their keys and values.
    releaseFeatures(*list);
    *list = rebuilt;
}

// A list that is released when the test ends.
struct OwnedList {
    FeatureList list = nullptr;
    ~OwnedList() { releaseFeatures(list); }
    void put(const std::string& key, const std::string& value)
    {
        // The size counts the terminating NUL, so "A4" is stored as 3 bytes; pairs() checks the
        // same strlen + 1 on the way out.
        ASSERT_EQ(putFeature(&list, key.c_str(), value.c_str(), static_cast<int32_t>(value.size() + 1)), 0);
    }
    Pairs pairs() const
    {
        Pairs result;
        for (FeatureEntry* e = list; e; e = e->next) {
            EXPECT_EQ(e->valueSize, static_cast<int32_t>(std::strlen(e->value) + 1));
            result.emplace_back(e->key, e->value);
        }
        return result;
    }
    std::string render() const
    {
        // The buffer is twice the 131072 bytes of the options budget, so the budget is the limit
        // that render() meets. The '#' filling makes the check for '\0' below prove that
        // renderOptions wrote the terminator itself.
        std::vector<char> buffer(262144, '#');
        int32_t length = renderOptions(list, buffer.data(), buffer.size());
        EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0');
        return std::string(buffer.data(), static_cast<size_t>(length));
    }
};

TEST(FeatureList, NewestFirstAndAReplacedKeyMovesToTheFront)
{
    OwnedList f;
    EXPECT_EQ(countFeatures(f.list), 0);
    f.put("PageSize", "A4");
    f.put("Duplex", "None");
    f.put("InputSlot", "Tray1");
    EXPECT_EQ(f.render(), "InputSlot=Tray1 Duplex=None PageSize=A4");

    f.put("PageSize", "Letter");
    EXPECT_EQ(countFeatures(f.list), 3);
    EXPECT_EQ(f.pairs(), (Pairs{{"PageSize", "Letter"}, {"InputSlot", "Tray1"}, {"Duplex", "None"}}));

    f.put("pagesize", "A5");  // keys are case-sensitive
    EXPECT_EQ(countFeatures(f.list), 4);
}

TEST(FeatureList, RemoveTakesOutJustTheMatchingEntry)
{
    struct Case {
        const char* key;
        Pairs left;
    } cases[] = {
        {"C", {{"B", "2"}, {"A", "1"}}},
        {"B", {{"C", "3"}, {"A", "1"}}},
        {"A", {{"C", "3"}, {"B", "2"}}},
        {"D", {{"C", "3"}, {"B", "2"}, {"A", "1"}}},
        {"c", {{"C", "3"}, {"B", "2"}, {"A", "1"}}},
    };
    // Insertion in the order A, B, C makes C the front and A the back, so the cases cover front,
    // middle, back, an absent key and a key that differs only in case.
    for (const Case& c : cases) {
        OwnedList f;
        f.put("A", "1");
        f.put("B", "2");
        f.put("C", "3");
        removeFeature(&f.list, c.key);
        EXPECT_EQ(f.pairs(), c.left) << "removing " << c.key;
    }
    // The last entry removed leaves an empty list, and so does removing from one.
    OwnedList single;
    single.put("A", "1");
    removeFeature(&single.list, "A");
    EXPECT_EQ(single.list, nullptr);
    FeatureList empty = nullptr;
    removeFeature(&empty, "A");
    EXPECT_EQ(empty, nullptr);
    releaseFeatures(empty);  // releasing an empty list is allowed
}

TEST(FeatureList, PutCopiesExactlyTheGivenValueBytes)
{
    OwnedList f;
    char value[] = "A4\r";
    ASSERT_EQ(putFeature(&f.list, "PageSize", value, 4), 0);
    // Changing the caller's array after the call shows that the entry holds its own bytes: the
    // value still starts with 'A'.
    value[0] = 'B';
    EXPECT_EQ(f.list->valueSize, 4);
    EXPECT_EQ(std::string(f.list->value, 4), std::string("A4\r\0", 4));
}

// Against the plain list, walked from its first entry: the same entries in
// the same order after every step, with keys stored, replaced and removed
// again and again, the list emptied and refilled, and moved to another owner.
TEST(FeatureList, KeepsTheOrderOfThePlainListUnderManyStoresAndRemovals)
{
    auto owned = std::make_unique<OwnedList>();
    Pairs model;  // newest first
    // Erasing invalidates the iterator, so the search returns at once; that is enough because the
    // model holds a key at most once.
    auto forget = [&model](const std::string& key) {
        for (auto it = model.begin(); it != model.end(); ++it) {
            if (it->first == key) {
                model.erase(it);
                return;
            }
        }
    };
    // A fixed seed and wrapping unsigned arithmetic give the same sequence on every run, so a
    // failing step number can be reproduced.
    unsigned state = 7;
    for (int step = 0; step < 30000; ++step) {
        state = state * 1103515245u + 12345u;
        // The key comes from higher bits because the lowest bits of such a generator repeat after
        // short periods. Only 40 keys over 30000 steps make replacements frequent.
        const std::string key = "K" + std::to_string((state >> 8) % 40);
        if (step % 5000 == 4999) {
            for (int k = 0; k < 40; ++k) {
                removeFeature(&owned->list, ("K" + std::to_string(k)).c_str());
            }
            model.clear();
            ASSERT_EQ(owned->list, nullptr);
        } else if ((state >> 20) % 6 == 0) {
            // About one step in six removes a key, which may not be stored at that moment; list
            // and model must then both stay as they are.
            removeFeature(&owned->list, key.c_str());
            forget(key);
        } else {
            const std::string value = "v" + std::to_string(step);
            owned->put(key, value);
            // Forgetting the key before inserting it at the front models a replacement, which
            // moves the entry instead of changing it in place.
            forget(key);
            model.insert(model.begin(), {key, value});
        }
        if (step % 7000 == 0) {
            // Handed on as the scan hands its list to the driver.
            auto next = std::make_unique<OwnedList>();
            // The swap leaves the old owner with a null list, so its destructor, run by the
            // assignment below, releases nothing that the new owner holds.
            std::swap(next->list, owned->list);
            owned = std::move(next);
        }
        if (step % 101 == 0) {
            ASSERT_EQ(owned->pairs(), model) << "step " << step;
        }
    }
    EXPECT_EQ(owned->pairs(), model);
}

TEST(FeatureList, ManyDistinctKeysStandNewestFirst)
{
    OwnedList f;
    for (int i = 0; i < 20000; ++i)
        f.put("Key" + std::to_string(i), std::to_string(i));
    f.put("Key0", "again");
    EXPECT_EQ(countFeatures(f.list), 20000);
    // Key0 was the oldest entry; stored again it moves to the front without raising the count, and
    // Key1 becomes the last.
    EXPECT_EQ(f.pairs().front(), (std::pair<std::string, std::string>{"Key0", "again"}));
    EXPECT_EQ(f.pairs()[1], (std::pair<std::string, std::string>{"Key19999", "19999"}));
    EXPECT_EQ(f.pairs().back(), (std::pair<std::string, std::string>{"Key1", "1"}));
    EXPECT_EQ(f.render().substr(0, 30), "Key0=again Key19999=19999 Key1");
}

TEST(RenderOptions, WritesPairsUnchanged)
{
    OwnedList one;
    one.put("PageSize", "A4");
    EXPECT_EQ(one.render(), "PageSize=A4");

    OwnedList odd;
    odd.put("Watermark", "a=b\"c");
    EXPECT_EQ(odd.render(), "Watermark=a=b\"c");
}

// 256 entries of 255-character keys and values fill one exec argument exactly.
TEST(RenderOptions, StaysWithinOneExecArgumentLeavingOutTheOldest)
{
    // The three digits 100 to 355 overwrite the first three characters, so each word stays 255
    // characters long and differs from the others made with the same letter.
    auto word = [](char c, int i) {
        std::string w(255, c);
        w.replace(0, 3, std::to_string(100 + i));
        return w;
    };
    OwnedList f;
    f.put(word('o', 0), word('w', 0));  // the oldest: left out
    for (int i = 0; i < 256; ++i)
        f.put(word('k', i), word('v', i));
    std::string text = f.render();
    // Each pair takes 255 + 1 + 255 = 511 characters; 256 pairs and 255 blanks make 131071, and
    // the terminator fills the last byte of the budget.
    EXPECT_EQ(text.size(), kOptionsBudget - 1);
    EXPECT_EQ(text.substr(0, 256), word('k', 255) + "=");
    EXPECT_EQ(text.substr(text.size() - 255), word('v', 0));
    EXPECT_EQ(text.find(word('o', 0)), std::string::npos);

    removeFeature(&f.list, word('o', 0).c_str());
    EXPECT_EQ(f.render(), text);
}

TEST(RenderOptions, AFirstEntryOverTheBudgetRendersEmpty)
{
    OwnedList f;
    // The single pair needs 140001 characters. It would fit the buffer of render() but not the
    // budget, and it is left out whole, not cut.
    f.put(std::string(70000, 'k'), std::string(70000, 'v'));
    EXPECT_EQ(f.render(), "");
}

TEST(RenderOptions, ASmallerDestinationIsTheBudget)
{
    OwnedList f;
    f.put("A", "1");
    f.put("B", "2");
    // "B=2" and its terminator take 4 of the 5 bytes; adding " A=1" would need 8, so the older
    // entry is dropped.
    char dest[5];
    EXPECT_EQ(renderOptions(f.list, dest, sizeof dest), 3);
    EXPECT_STREQ(dest, "B=2");
}

}  // namespace
