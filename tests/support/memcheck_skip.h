// SPDX-License-Identifier: Apache-2.0
// Leaves a case out of the memcheck run, which sets KZ_MEMCHECK: for cases
// about what valgrind itself changes in the programs it traces (argv[0] across
// exec, a signal it keeps ignored, its own files under TMPDIR, its startup).
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#define KZ_SKIP_UNDER_MEMCHECK(why)                                                                                    \
    do {                                                                                                               \
        if (std::getenv("KZ_MEMCHECK"))                                                                                \
            GTEST_SKIP() << "valgrind changes what this case checks: " << (why);                                       \
    } while (0)
