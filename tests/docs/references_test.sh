#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the notes for maintainers name in backquotes is there: each source
# file (`tools/files/in_place.cpp`, from the top or from tools/, host/ or
# std/, or `in_place.cpp` anywhere in the tree),
# each test (`Suite.Name`, a TEST or TEST_F) and each member
# (`Class::member`, both names found in the code).
#   references_test.sh SOURCE-DIR
set -uo pipefail
root=$1
cd "$root" || exit 1
fail=0
code=(tools host std tests fuzz bench)
for doc in docs/architecture.md docs/HACKING.md; do
    while IFS= read -r ref; do
        case $ref in
        */*.cpp | */*.hpp | */*.c | */*.h | */*.sh)
            # From the top of the tree, or of a room's folder.
            found=0
            for base in . tools host host/include std; do
                [ -e "$base/$ref" ] && found=1
            done
            [ $found -eq 1 ] || { echo "FAIL: $doc names $ref, which is not there"; fail=1; } ;;
        *.cpp | *.hpp | *.c | *.h)
            [ -n "$(find "${code[@]}" -name "$ref" -print -quit)" ] ||
                { echo "FAIL: $doc names $ref, which is nowhere in the tree"; fail=1; } ;;
        [A-Z]*.[A-Z]*)
            suite=${ref%%.*} name=${ref#*.}
            grep -rqE "TEST(_F)?\($suite, $name\)" tests ||
                { echo "FAIL: $doc names the test $ref, which is not there"; fail=1; } ;;
        *::*)
            outer=${ref%%::*} member=${ref##*::} member=${member%%(*}
            { grep -rqw -- "$outer" "${code[@]}" && grep -rqw -- "$member" "${code[@]}"; } ||
                { echo "FAIL: $doc names $ref, which is not in the code"; fail=1; } ;;
        esac
    done < <(grep -oE '`[A-Za-z_][A-Za-z0-9_./:]*(\(\))?`' "$doc" | tr -d '`' |
             grep -E '^([a-z0-9_/]+\.(cpp|hpp|c|h|sh)|[A-Z][A-Za-z]+\.[A-Z][A-Za-z]+|[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*(\(\))?)$' | sort -u)
done
[ $fail -eq 0 ] && echo "ok: every file, test and member the notes name is there"
exit $fail
