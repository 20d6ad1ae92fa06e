#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the tree (code, build files, scripts) names its
# licence in an SPDX line within its first three lines.
#   spdx_test.sh SOURCE-DIR
set -uo pipefail
cd "$1" || exit 1
fail=0 checked=0
while IFS= read -r -d '' f; do
    checked=$((checked + 1))
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT' ||
        { echo "FAIL: ${f#./} has no SPDX-License-Identifier line"; fail=1; }
done < <(find . \( -path ./build -o -path ./.git -o -path ./out -o -path './fuzz/*corpus*' \) \
              -prune -o -type f \
              \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' -o -name '*.cmake' \
                 -o -name '*.sh' -o -name '*.pl' -o -name '*.in' -o -name CMakeLists.txt \
                 -o -path './scripts/*' ! -name '*.list' -o -name run -o -name check-dll \) -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no source files found"; fail=1; }
[ $fail -eq 0 ] && echo "ok: $checked source files name their licence"
exit $fail
