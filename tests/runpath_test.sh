#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the RUNPATH (and RPATH) of every program and shared library that
# the build makes and fails on an empty entry: the dynamic loader reads one
# as the current directory, so a binary run from a folder holding a copy of
# a library it needs would load that copy.
#   runpath_test.sh BINARIES-LIST
# BINARIES-LIST names one built file a line (the top CMakeLists.txt writes
# it from the build's targets).
set -euo pipefail
list=$1

checked=0 bad=0
while IFS= read -r file; do
  [ -n "$file" ] || continue
  if [ ! -f "$file" ]; then
    echo "FAIL: $file was not built"
    bad=$((bad + 1))
    continue
  fi
  checked=$((checked + 1))
  while IFS= read -r path; do
    if [ -z "$path" ] || [[ $path == :* || $path == *: || $path == *::* ]]; then
      echo "FAIL: $file: run path [$path] has an empty entry"
      bad=$((bad + 1))
    fi
  done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done <"$list"

if [ "$checked" -eq 0 ]; then
  echo "FAIL: no binary listed in $list"
  exit 1
fi
echo "$checked binaries read, $bad faults"
[ "$bad" -eq 0 ]
