#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning and without scdoc markup left
# as text (which neither groff nor man warns about), and every option that
# igrp-convert --help lists is described in igrp-convert(1)'s OPTIONS.
#   manpage_test.sh IGRP-CONVERT MANPAGE-DIR
set -uo pipefail
tool=$1 dir=$2
. "$(dirname "$0")/help_options.sh"
fail=0

pages=("$dir"/*.[0-9])
[ ${#pages[@]} -ge 2 ] || { echo "FAIL: no manual pages in $dir"; fail=1; }
for page in "${pages[@]}"; do
    warnings=$( { groff -ww -man -Tutf8 -z "$page"; } 2>&1)
    warnings+=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "FAIL: ${page##*/} renders with warnings:"; echo "$warnings"; fail=1
    fi
done
if ! left=$(perl "$(dirname "$0")/markup_left.pl" "${pages[@]}"); then
    echo "FAIL: scdoc markup left as text:"; echo "$left"; fail=1
fi

# The OPTIONS section, as a reader sees it.
options_text=$(MANWIDTH=200 man -E UTF-8 -l "$dir/igrp-convert.1" 2>/dev/null | col -bx |
    sed -n '/^OPTIONS$/,/^[A-Z]/p')
[ -n "$options_text" ] || { echo "FAIL: igrp-convert(1) has no OPTIONS section"; fail=1; }
listed=$(help_options "$tool")
[ -n "$listed" ] || { echo "FAIL: no options found in $tool --help"; fail=1; }
for opt in $listed; do
    if ! grep -qE -- "(^|[^A-Za-z0-9-])$opt([^A-Za-z0-9-]|$)" <<<"$options_text"; then
        echo "FAIL: $opt is in --help but not in the OPTIONS of igrp-convert(1)"; fail=1
    fi
done
[ $fail -eq 0 ] && echo "ok: both pages render cleanly; igrp-convert(1) describes:" $listed
exit $fail
