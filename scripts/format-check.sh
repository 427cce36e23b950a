#!/usr/bin/env bash
# Checks that every tracked C and C++ file is in the house style of
# .clang-format; lists the lines that are not. clang-format -i FILE mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format check: $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files in the house style"
