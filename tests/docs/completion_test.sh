#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the bash completion of igrp-convert as bash does on TAB, and checks
# its option and conversion lists against igrp-convert --help.
#   completion_test.sh IGRP-CONVERT COMPLETION-FILE SCRATCH-DIR
set -uo pipefail
tool=$1 completion=$2 scratch=$3
. "$(dirname "$0")/help_options.sh"
. /usr/share/bash-completion/bash_completion
. "$completion"
fail=0

# The candidates bash offers for LINE, the cursor at its end, sorted.
offered()
{
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _igrp_convert igrp-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect()
{
    local got
    got=$(offered "$1")
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1<TAB>' offers '$got', not '$2'"; fail=1
    fi
}

rm -rf "$scratch" && mkdir -p "$scratch/models" && cd "$scratch"
touch models/a.json models/b.txt
expect "igrp-convert 7" "7.0-8.0"
expect "igrp-convert os" "ospf-tags"
expect "igrp-convert igrp_par" "igrp_parameters_11_5_to_12_0_convert igrp_params_convert_70_to_80"
expect "igrp-convert --object r1 --json 11" "11.5-12.0"
expect "igrp-convert 7.0-8.0,11" "7.0-8.0,11.5-12.0"
expect "igrp-convert -i 7.0-8.0,ospf-tags,igrp_redist" "7.0-8.0,ospf-tags,igrp_redist_ospf_process_tag_convert"
expect "igrp-convert --lib" "--library"
expect "igrp-convert --color=" "always auto never"
expect "igrp-convert --color=al" "always"
# "--color" alone is "always"; the word after it is the conversion.
expect "igrp-convert --color 7" "7.0-8.0"
expect "igrp-convert --color a" ""
expect "igrp-convert --backup=n" "never nil none numbered"
expect "igrp-convert -i --backup 7" "7.0-8.0"
expect "igrp-convert 7.0-8.0 models/" "models/a.json"
expect "igrp-convert ospf-tags mo" "models"
expect "igrp-convert -o mo" "models"
# What completes where: layouts after --to and --from (latest only after
# --to), the formats after --report, any file after --files-from, and
# PATHs, not conversions, once --to has taken the conversion's place.
expect "igrp-convert --to " "11.5 12.0 7.0 8.0 latest"
expect "igrp-convert --to=l" "latest"
expect "igrp-convert --from " "11.5 12.0 7.0 8.0"
expect "igrp-convert --from=1" "11.5 12.0"
expect "igrp-convert --report=" "json text"
expect "igrp-convert --report j" "json"
expect "igrp-convert --files-from models/b" "models/b.txt"
expect "igrp-convert --to latest mo" "models"
expect "igrp-convert --to latest models/" "models/a.json"
expect "igrp-convert --to=12.0 models/" "models/a.json"
expect "igrp-convert --from 7.0 7" "7.0-8.0"

# Every option --help lists is offered after "-", and nothing else.
want=$(help_options "$tool" | tr '\n' ' ' | sed 's/ $//')
got=$(offered "igrp-convert -" | tr ' ' '\n' | sed 's/=$//' | sort -u | tr '\n' ' ' | sed 's/ $//')
if [ "$want" != "$got" ]; then
    echo "FAIL: options offered '$got'; --help lists '$want'"; fail=1
fi
# Every conversion --help lists ("  ALIAS   ENTRY_POINT") is offered.
want=$("$tool" --help | sed -nE 's/^ +([^ -][^ ]*) +(igrp_[a-z0-9_]+)$/\1\n\2/p' | sort | tr '\n' ' ' | sed 's/ $//')
got=$(offered "igrp-convert " | tr ' ' '\n' | grep -v '^models$' | sort | tr '\n' ' ' | sed 's/ $//')
if [ -z "$want" ] || [ "$want" != "$got" ]; then
    echo "FAIL: conversions offered '$got'; --help lists '$want'"; fail=1
fi
[ $fail -eq 0 ] && echo "ok: completion offers the options and conversions of --help"
exit $fail
