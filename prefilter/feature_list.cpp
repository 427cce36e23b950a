#include "feature_list.h"

#include <cstdlib>
#include <cstring>

namespace {

void releaseEntry(FeatureEntry* entry)
{
    std::free(entry->key);
    std::free(entry->value);
    std::free(entry);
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
    // Everything is allocated before the list changes, so running out of memory leaves it intact.
    auto* entry = static_cast<FeatureEntry*>(std::malloc(sizeof(FeatureEntry)));
    char* keyCopy = strdup(key);
    char* valueCopy = static_cast<char*>(std::malloc(valueSize > 0 ? static_cast<size_t>(valueSize) : 1));
    if (!entry || !keyCopy || !valueCopy) {
        std::free(entry);
        std::free(keyCopy);
        std::free(valueCopy);
        return -1;
    }
    if (valueSize > 0)
        std::memcpy(valueCopy, value, static_cast<size_t>(valueSize));
    removeFeature(list, key);
    *entry = FeatureEntry{*list, keyCopy, valueCopy, valueSize};
    *list = entry;
    return 0;
}

void removeFeature(FeatureList* list, const char* key)
{
    for (FeatureEntry** link = list; *link; link = &(*link)->next) {
        FeatureEntry* entry = *link;
        if (std::strcmp(entry->key, key) == 0) {
            *link = entry->next;
            releaseEntry(entry);
            return;
        }
    }
}

void releaseFeatures(FeatureList list)
{
    while (list) {
        FeatureEntry* next = list->next;
        releaseEntry(list);
        list = next;
    }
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
