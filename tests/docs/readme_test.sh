#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's recipes run as written: each command line of its Recipes
# section (a continued line joined; not the one for parallel(1), which
# needs other machines) exits 0, run in order in a scratch folder that
# holds a copy of examples/ and models/, a folder of the examples' models.
#   readme_test.sh IGRP-CONVERT SOURCE-DIR SCRATCH-DIR
set -uo pipefail
tool=$1 root=$2 scratch=$3
fail=0
rm -rf "$scratch" && mkdir -p "$scratch/models" && cp -r "$root/examples" "$scratch/" || exit 1
for d in "$root"/examples/*/; do
    [ -f "$d/before.json" ] && cp "$d/before.json" "$scratch/models/$(basename "$d").json"
done
mkdir -p "$scratch/bin" && ln -s "$tool" "$scratch/bin/igrp-convert"
recipes=$(sed -n '/^## Recipes/,/^## /p' "$root/README.md" | grep -E '^    ' | sed 's/^    //' |
          sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' | grep -E '^(igrp-convert|find) ')
[ "$(grep -c . <<<"$recipes")" -ge 5 ] || { echo "FAIL: too few recipes found:"; echo "$recipes"; exit 1; }
cd "$scratch" || exit 1
while IFS= read -r line; do
    if ! out=$(PATH="$scratch/bin:$PATH" SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 bash -c "$line" 2>&1); then
        echo "FAIL: $line"; echo "$out" | tail -5; fail=1
    fi
done <<<"$recipes"
[ $fail -eq 0 ] && echo "ok: the README's recipes run:" && echo "$recipes"
exit $fail
