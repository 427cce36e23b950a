// SPDX-License-Identifier: Apache-2.0
// The printer's main filter: the program that the PPD names under
// *KVMainFilter (main_filter_program.h checks and runs it).
#pragma once

#include <cstddef>
#include <cstdio>

#include "kzsettings.h"

// Reads the PPD text, as libcups cuts it into lines, for the first line of
// the keyword *KVMainFilter and leaves its quoted value in path (empty when
// the line holds no double quote). Returns 0 for such a line; -1, with an
// error message to log, when the PPD has none or the value does not fit in
// pathSize.
int findMainFilter(FILE* ppd, char* path, size_t pathSize, const KzLog* log);
