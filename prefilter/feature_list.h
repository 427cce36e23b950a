// SPDX-License-Identifier: Apache-2.0
// The printer features taken from a document: PPD option keywords with their
// choices, each keyword at most once, the one stored last standing first.
#pragma once

#include <cstddef>
#include <cstdint>

struct FeatureEntry {
    FeatureEntry* next;  // the entry stored before this one
    char* key;           // the option keyword, without its star
    char* value;         // valueSize bytes: the choice with its NUL
    int32_t valueSize;
};

// A pointer to the newest entry; nullptr is the empty list. Entries are made
// only by putFeature: out of sight, each is also in an index of its list's
// keys, so that storing and removing never walk the list.
using FeatureList = FeatureEntry*;

// One exec argument may carry at most this many bytes, its NUL included
// (Linux refuses longer ones with E2BIG), so the rendered options never do.
constexpr size_t kOptionsBudget = 131072;

int32_t countFeatures(FeatureList list);

// Stores copies of key and of valueSize value bytes as the newest entry,
// replacing an entry with the same key. Returns 0, or -1 when memory runs out;
// the list is then unchanged.
int32_t putFeature(FeatureList* list, const char* key, const char* value, int32_t valueSize);

void releaseFeatures(FeatureList list);

// Writes the job options string "key=value key=value ..." into dest, newest
// entry first. Once the running total of key, value and 2 per entry passes the
// budget (kOptionsBudget, or destSize if smaller), that entry and all older
// ones are left out. Returns the length of the text.
int32_t renderOptions(FeatureList list, char* dest, size_t destSize);
