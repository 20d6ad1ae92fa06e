#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/example, asked for an example it does not know, fails before it
# builds anything and lists the examples it knows: each one it would run
# (a folder of examples/ with an args file), and no other.
#   example_names_test.sh SOURCE-DIR
set -uo pipefail
cd "$1" || exit 1
err=$(scripts/example no-such-example 2>&1 >/dev/null) && { echo "FAIL: an unknown example ran"; exit 1; }
listed=${err##*there are: }
want=$(for a in examples/*/args; do basename "$(dirname "$a")"; done | tr '\n' ' ')
if [ "$listed" != "${want% }" ] || [ -z "$listed" ]; then
    echo "FAIL: scripts/example lists '$listed'; the examples it runs are '${want% }'"; exit 1
fi
echo "ok: scripts/example lists $listed"
