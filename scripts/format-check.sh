#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every tracked C and C++ file is in the house style of
# .clang-format (lists the lines that are not; clang-format -i FILE mends
# one), and that every source file names its licence in its first two lines.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format check: $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files in the house style"

# Code, scripts, build files, units and man pages; data (PPDs, documents,
# corpora) stays as it is.
unlicensed=()
while IFS= read -r file; do
    head -n 2 "$file" | grep -q 'SPDX-License-Identifier: Apache-2\.0' || unlicensed+=("$file")
done < <(git ls-files '*.c' '*.cpp' '*.h' '*.sh' '*.cmake' '*.cmake.in' 'CMakeLists.txt' '*/CMakeLists.txt' \
    '*.test' '*.service' '*.types' '*.convs' '*.1' .ci/run debian/rules 'debian/*.postinst' 'debian/*.postrm' \
    'debian/*.ppd-updater' 'debian/tests/*' e2e/kzcopy e2e/kzhold)
if [ ${#unlicensed[@]} -gt 0 ]; then
    printf 'no SPDX-License-Identifier line at the head of %s\n' "${unlicensed[@]}" >&2
    exit 1
fi
echo "licence check: every source file names its licence"
