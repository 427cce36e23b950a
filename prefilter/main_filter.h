// The printer's main filter: the program that the PPD names under
// *KVMainFilter (main_filter_program.h checks and runs it).
#pragma once

#include <cstddef>
#include <cstdio>

// Reads the PPD text for the first line that begins with "*KVMainFilter" and
// leaves the quoted text of that line in path (empty when the line holds no
// double quote). Returns 0 for a matching line; -1, with a message, when the
// PPD has none.
int findMainFilter(FILE* ppd, char* path, size_t pathSize);
