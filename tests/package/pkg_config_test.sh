#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a scratch prefix and builds two small C hosts
# against it with pkg-config alone, then runs them:
#   consumer.c links the library and defines the host functions itself
#     (pkg-config --cflags --libs igrp_network_attr_conv);
#   own_host.c defines the host functions itself, exports them (-rdynamic)
#     and loads the installed library by file name
#     (pkg-config --cflags igrp_network_attr_conv).
# Then the example hosts of examples/host/ are built the way their comments
# say, run, and print what their .out files hold.  Then the installed
# igrp-convert must name the installed library in --version, and fail once
# that is removed.
#   pkg_config_test.sh BUILD-DIR SOURCE-DIR WORK-DIR CC VERSION LIBDIR CXX
set -euo pipefail
build=$1 source=$2 work=$3 cc=$4 version=$5 libdir=$6 cxx=$7

rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# Only the scratch prefix's files, none of the system's.
export PKG_CONFIG_LIBDIR=$work/prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH=

for pc in igrp_network_attr_conv igrp_velk; do
    got=$(pkg-config --modversion "$pc")
    [ "$got" = "$version" ] || { echo "FAIL: $pc version $got, not $version"; exit 1; }
done

# No LD_LIBRARY_PATH anywhere: a host finds the library in the system's
# folder, or, in a prefix of its own as here, by its run path.
unset LD_LIBRARY_PATH
# shellcheck disable=SC2046
"$cc" -o "$work/consumer" "$source/tests/package/consumer.c" \
    $(pkg-config --cflags --libs igrp_network_attr_conv) -Wl,-rpath,"$work/prefix/$libdir"
"$work/consumer"

lib=$work/prefix/$libdir/libigrp_network_attr_conv.so.${version%%.*}
[ -f "$lib" ] || { echo "FAIL: $lib is not installed"; exit 1; }
# shellcheck disable=SC2046
"$cc" -o "$work/own_host" -rdynamic "$source/tests/abi/own_host.c" \
    -DIGRP_LIBRARY_FILE="\"$lib\"" $(pkg-config --cflags igrp_network_attr_conv)
"$work/own_host"

# The example hosts, given the installed library's path.
examples=$source/examples/host
# shellcheck disable=SC2046
"$cc" -Wall -Wextra -Werror -rdynamic -o "$work/example_own_host" "$examples/own_host.c" \
    $(pkg-config --cflags igrp_network_attr_conv)
# shellcheck disable=SC2046
"$cxx" -Wall -Wextra -Werror -std=c++17 -o "$work/example_velk_host" "$examples/velk_host.cpp" \
    $(pkg-config --cflags --libs igrp_velk) -ldl
for example in own_host velk_host; do
    "$work/example_$example" "$lib" >"$work/$example.out" ||
        { echo "FAIL: examples/host/$example failed:"; cat "$work/$example.out"; exit 1; }
    diff -u "$examples/$example.out" "$work/$example.out" ||
        { echo "FAIL: examples/host/$example printed the above"; exit 1; }
done
# Every entry point the installed library exports has its manual page.
for name in $(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }'); do
    man -M "$work/prefix/share/man" -w "$name" >/dev/null 2>&1 ||
        { echo "FAIL: man $name finds no page"; exit 1; }
done
# The installed tool loads the installed library, and no other: with it
# gone it fails, though the build tree's library is still there.
tool=$work/prefix/bin/igrp-convert
if [ -x "$tool" ]; then
    got=$("$tool" --version | sed -n 's/^library: //p')
    [ "$got" = "$(realpath "$lib")" ] || { echo "FAIL: the installed tool loads '$got'"; exit 1; }
    rm "$lib"
    if "$tool" --version >"$work/version.txt" 2>&1; then
        echo "FAIL: with its library gone the installed tool still loads one:"; cat "$work/version.txt"; exit 1
    fi
fi
echo "ok: the hosts and examples/host built with pkg-config against $work/prefix and ran; the installed tool loads the installed library"
