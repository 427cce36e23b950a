// SPDX-License-Identifier: Apache-2.0
#include "feature_list.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace {

struct FeatureIndex;

// Each entry lives in a node that also links it to the entry in front of it
// and to its list's index, so that finding and unlinking an entry by its key
// takes no walk along the list: a document with many feature lines costs
// time in proportion to their number.
struct FeatureNode {
    FeatureEntry entry;   // first, so that an entry's address is its node's
    FeatureEntry* newer;  // the entry stored after this one; nullptr for the first
    FeatureIndex* index;  // shared by all entries of the list
};

static_assert(std::is_standard_layout_v<FeatureNode>, "an entry's address must be its node's");

struct FeatureIndex {
    std::unordered_map<std::string_view, FeatureNode*> byKey;  // the keys are the entries' own copies
};

FeatureNode* nodeOf(FeatureEntry* entry)
{
    return reinterpret_cast<FeatureNode*>(entry);
}

FeatureNode* findNode(FeatureList list, const char* key)
{
    if (!list)
        return nullptr;
    const auto& byKey = nodeOf(list)->index->byKey;
    auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
}

void unlink(FeatureList* list, FeatureNode* node)
{
    FeatureEntry* older = node->entry.next;
    if (node->newer)
        node->newer->next = older;
    else
        *list = older;
    if (older)
        nodeOf(older)->newer = node->newer;
}

void linkInFront(FeatureList* list, FeatureNode* node)
{
    node->entry.next = *list;
    node->newer = nullptr;
    if (*list)
        nodeOf(*list)->newer = &node->entry;
    *list = &node->entry;
}

void releaseNode(FeatureNode* node)
{
    std::free(node->entry.key);
    std::free(node->entry.value);
    delete node;
}

char* copyValue(const char* value, int32_t valueSize)
{
    char* copy = static_cast<char*>(std::malloc(valueSize > 0 ? static_cast<size_t>(valueSize) : 1));
    if (copy && valueSize > 0)
        std::memcpy(copy, value, static_cast<size_t>(valueSize));
    return copy;
}

// A key stored again: its node takes the new value and moves to the front,
// as a new entry would after the old one was removed.
int32_t replaceValue(FeatureList* list, FeatureNode* node, const char* value, int32_t valueSize)
{
    char* valueCopy = copyValue(value, valueSize);
    if (!valueCopy)
        return -1;
    std::free(node->entry.value);
    node->entry.value = valueCopy;
    node->entry.valueSize = valueSize;
    unlink(list, node);
    linkInFront(list, node);
    return 0;
}

// Registers a new node in the list's index, made when the list is empty.
// std::unordered_map tells of running out of memory only by throwing.
bool addToIndex(FeatureList list, FeatureNode* node)
{
    FeatureIndex* index = list ? nodeOf(list)->index : new (std::nothrow) FeatureIndex;
    if (!index)
        return false;
    try {
        index->byKey.emplace(node->entry.key, node);
    } catch (const std::bad_alloc&) {
        if (!list)
            delete index;
        return false;
    }
    node->index = index;
    return true;
}

}  // namespace

int32_t countFeatures(FeatureList list)
{
    int32_t count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

int32_t putFeature(FeatureList* list, const char* key, const char* value, int32_t valueSize)
{
    if (FeatureNode* existing = findNode(*list, key))
        return replaceValue(list, existing, value, valueSize);

    // Everything is allocated before the list changes, so running out of memory leaves it intact.
    auto* node = new (std::nothrow) FeatureNode{};
    char* keyCopy = strdup(key);
    char* valueCopy = copyValue(value, valueSize);
    if (!node || !keyCopy || !valueCopy) {
        delete node;
        std::free(keyCopy);
        std::free(valueCopy);
        return -1;
    }
    node->entry = FeatureEntry{nullptr, keyCopy, valueCopy, valueSize};
    if (!addToIndex(*list, node)) {
        releaseNode(node);
        return -1;
    }
    linkInFront(list, node);
    return 0;
}

void releaseFeatures(FeatureList list)
{
    if (!list)
        return;
    FeatureIndex* index = nodeOf(list)->index;
    while (list) {
        FeatureEntry* next = list->next;
        releaseNode(nodeOf(list));
        list = next;
    }
    delete index;
}

int32_t renderOptions(FeatureList list, char* dest, size_t destSize)
{
    if (destSize == 0)
        return 0;
    size_t budget = destSize < kOptionsBudget ? destSize : kOptionsBudget;
    size_t total = 0;
    size_t length = 0;
    for (FeatureEntry* entry = list; entry; entry = entry->next) {
        size_t keyLength = std::strlen(entry->key);
        size_t valueLength = strnlen(entry->value, static_cast<size_t>(entry->valueSize));
        // The 2 pays for the "=" and for the following space or the final NUL.
        total += keyLength + valueLength + 2;
        if (total > budget)
            break;
        if (length > 0)
            dest[length++] = ' ';
        std::memcpy(dest + length, entry->key, keyLength);
        length += keyLength;
        dest[length++] = '=';
        std::memcpy(dest + length, entry->value, valueLength);
        length += valueLength;
    }
    dest[length] = '\0';
    return static_cast<int32_t>(length);
}
