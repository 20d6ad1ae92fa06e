# SPDX-License-Identifier: MIT
# help_options.sh - sourced by the tests: the options that a program's
# --help lists, one a line ("-o", "--output", "--color"): the first column of
# each line that starts with a dash after its indent, values and "[=WHEN]"
# left off.
help_options()
{
    "$1" --help | sed -nE 's/^ +(-.*)$/\1/p' | sed -E 's/  .*//' |
        grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}
