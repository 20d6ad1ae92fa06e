#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages and checks them as a user of them would:
#   - lintian --pedantic reports nothing at all, and no override is shipped;
#   - the fields and scripts a Debian maintainer looks at: Multi-Arch, the
#     runtime package depending on no host, ldconfig by the trigger alone,
#     the in-memory host off the loader's search path, each binary stripped
#     with its debug information in its -dbgsym package;
#   - each package is unpacked with dpkg-deb -x into a scratch root;
#   - the unpacked igrp-convert converts a shipped example against the
#     unpacked library (model and warnings as the example expects), and
#     with the unpacked library gone it fails instead of loading another;
#   - the unpacked manual pages render, the completion is where
#     bash-completion finds it, and a C host builds against the unpacked
#     development files with pkg-config alone.
#   tests/package/deb_test.sh [WORK-DIR]      (default: build/package-test)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=$(realpath -m "${1:-build/package-test}")
rm -rf "$work" && mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

scripts/package "$work/debs" >/dev/null
debs=("$work"/debs/*.deb)
[ ${#debs[@]} -eq 7 ] || bad "expected 7 packages (4 and 3 -dbgsym), got: ${debs[*]##*/}"
deb_of() { ls "$work"/debs/"$1"_*.deb; }

# The project's version (CMakeLists.txt) in every place it reaches.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
for deb in "${debs[@]}"; do
    got=$(dpkg-deb -f "$deb" Version)
    [ "$got" = "$version" ] || bad "${deb##*/} has version $got, not $version"
done

echo "== lintian --pedantic"
# Any tag fails the check, down to the pedantic and informational ones.
lintian --pedantic --display-info --show-overrides --tag-display-limit 0 "${debs[@]}" 2>&1 |
    grep -v 'running with root privileges' | tee "$work/lintian.txt" || true
grep -qE '^[EWIPXO]: ' "$work/lintian.txt" && bad "lintian reports tags"

echo "== control fields and maintainer scripts"
for package in libigrp-network-attr-conv0 igrp-velk libigrp-network-attr-conv-dev \
               libigrp-network-attr-conv0-dbgsym igrp-velk-dbgsym; do
    [ "$(dpkg-deb -f "$(deb_of $package)" Multi-Arch)" = same ] ||
        bad "$package is not Multi-Arch: same"
done
runtime_depends=$(dpkg-deb -f "$(deb_of libigrp-network-attr-conv0)" Depends)
[[ $runtime_depends == *velk* || -z $runtime_depends ]] &&
    bad "the runtime package depends on '$runtime_depends'"
for deb in "${debs[@]}"; do
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -E '^(pre|post)(inst|rm)$' || true)
    [ -z "$scripts" ] || bad "${deb##*/} has maintainer scripts: $scripts"
    dpkg-deb -c "$deb" | grep -q 'usr/share/lintian/overrides' && bad "${deb##*/} ships lintian overrides"
done
triggers=$(dpkg-deb --ctrl-tarfile "$(deb_of libigrp-network-attr-conv0)" | tar -xO ./triggers)
[ "$triggers" = "activate-noawait ldconfig" ] || bad "the runtime package's triggers: '$triggers'"

root=$work/root
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$root"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=$root/usr/lib/$multiarch
hostdir=$libdir/igrp-velk
tool=$root/usr/bin/igrp-convert
for f in "$tool" "$libdir/libigrp_network_attr_conv.so.0" "$hostdir/libvelkobj.so" \
         "$hostdir/libvelkmsg.so" \
         "$root/usr/share/man/man1/igrp-convert.1.gz" \
         "$root/usr/share/man/man3/igrp_network_attr_conv.3.gz" \
         "$root/usr/share/man/man5/igrp-model.5.gz" \
         "$root/usr/share/bash-completion/completions/igrp-convert" \
         "$libdir/pkgconfig/igrp_network_attr_conv.pc"; do
    [ -e "$f" ] || bad "not in the packages: ${f#"$root"}"
done
if ls "$libdir"/libvelk* >/dev/null 2>&1; then
    bad "the in-memory host's libraries are on the search path: $(ls "$libdir"/libvelk*)"
fi
# Run paths: only the converter (to the in-memory host) and velkobj (to
# velkmsg beside it) have one, relative to their own folder.
runpath() { readelf -d "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p'; }
[ "$(runpath "$tool")" = "\$ORIGIN/../lib/$multiarch/igrp-velk" ] || bad "igrp-convert's run path is '$(runpath "$tool")'"
[ "$(runpath "$hostdir/libvelkobj.so")" = "\$ORIGIN" ] || bad "libvelkobj.so's run path is '$(runpath "$hostdir/libvelkobj.so")'"
for f in "$libdir"/lib*.so.*.* "$hostdir/libvelkmsg.so"; do
    [ -z "$(runpath "$f")" ] || bad "${f#"$root"} has the run path $(runpath "$f")"
done
# Each binary is stripped and its debug information is in a -dbgsym
# package, under its build ID.
for f in "$tool" "$libdir"/lib*.so.*.* "$hostdir"/lib*.so; do
    readelf -S "$f" | grep -q '\.debug_info' && bad "${f#"$root"} is not stripped"
    id=$(readelf -n "$f" | sed -n 's/.*Build ID: //p')
    debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || [ ! -f "$debug" ]; then
        bad "no debug file for ${f#"$root"} (build ID '$id')"
    else
        readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info' || bad "${debug#"$root"} has no debug information"
    fi
done
# No packaged file names the tree it was built in (such as a build-tree
# fallback of the tool's).
if built_in=$(grep -rl -- "$src" "$root"); then
    bad "packaged files name the source tree $src: ${built_in//"$root"/}"
fi

echo "== the unpacked igrp-convert on examples/regroup"
# The tool finds the in-memory host by its run path and the library beside
# itself: nothing on the loader's path.
ex=$src/examples/regroup
read -r -a args <"$ex/args"
if "$tool" "${args[@]}" "$ex/before.json" -o "$work/after.json" 2>"$work/warnings.txt" >/dev/null; then
    cmp -s "$work/after.json" "$ex/after.json" || bad "converted model differs from $ex/after.json"
    cmp -s "$work/warnings.txt" "$ex/warnings.txt" || bad "warnings differ from $ex/warnings.txt"
else
    bad "the unpacked igrp-convert failed: $(cat "$work/warnings.txt")"
fi
if "$tool" --version >"$work/version.txt" 2>&1; then
    [ "$(cat "$work/version.txt")" = "igrp-convert $version
library: $libdir/libigrp_network_attr_conv.so.$version" ] ||
        bad "--version says: $(cat "$work/version.txt")"
else
    bad "--version failed: $(cat "$work/version.txt")"
fi
# Without the unpacked library the tool fails; it loads no other.
mv "$libdir/libigrp_network_attr_conv.so.0" "$work/moved.so.0"
status=0
"$tool" "${args[@]}" "$ex/before.json" >/dev/null 2>"$work/missing.txt" || status=$?
[ "$status" -eq 1 ] && grep -q 'cannot load the conversion library' "$work/missing.txt" ||
    bad "with its library gone the unpacked tool exits $status: $(cat "$work/missing.txt")"
mv "$work/moved.so.0" "$libdir/libigrp_network_attr_conv.so.0"

echo "== unpacked manual pages, completion, pkg-config"
for page in "$root"/usr/share/man/man1/igrp-convert.1.gz "$root"/usr/share/man/man3/igrp_network_attr_conv.3.gz \
            "$root"/usr/share/man/man5/igrp-model.5.gz; do
    w=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$w" ] || bad "${page##*/} renders with warnings: $w"
    zcat "$page" | grep -q "^\.TH .*\"igrp_network_attr_conv $version\"" ||
        bad "${page##*/} does not name version $version"
done
offered=$(bash -c '. /usr/share/bash-completion/bash_completion
    . "$1"; COMP_WORDS=(igrp-convert 11); COMP_CWORD=1; COMP_LINE="igrp-convert 11"
    COMP_POINT=${#COMP_LINE}; _igrp_convert igrp-convert 11 igrp-convert; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/igrp-convert")
[ "$offered" = "11.5-12.0" ] || bad "the packaged completion offers '$offered' for 11"
for pc in igrp_network_attr_conv igrp_velk; do
    got=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH= pkg-config --modversion $pc)
    [ "$got" = "$version" ] || bad "$pc.pc has version $got, not $version"
done
got=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$libdir/cmake/igrp_network_attr_conv/igrp_network_attr_conv-config-version.cmake")
[ "$got" = "$version" ] || bad "the CMake package has version '$got', not $version"
PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH= \
    bash -c 'gcc -o "$1/consumer" "$2" $(pkg-config --cflags --libs igrp_network_attr_conv)' \
    _ "$work" "$src/tests/package/consumer.c" || bad "consumer.c does not build with the packaged pkg-config files"
[ -x "$work/consumer" ] && ! LD_LIBRARY_PATH=$libdir "$work/consumer" >/dev/null && bad "consumer.c failed"

echo "== examples/host against the unpacked packages"
# velk_host finds the in-memory host by the run path pkg-config igrp_velk
# gives it.  own_host defines the host functions itself and needs nothing
# else.
examples=$src/examples/host
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=
# shellcheck disable=SC2046
gcc -rdynamic -o "$work/own_host" "$examples/own_host.c" $(pkg-config --cflags igrp_network_attr_conv) &&
    "$work/own_host" "$libdir/libigrp_network_attr_conv.so.0" >"$work/own_host.out" &&
    cmp -s "$work/own_host.out" "$examples/own_host.out" ||
    bad "examples/host/own_host.c with the packages: $(cat "$work/own_host.out")"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/velk_host" "$examples/velk_host.cpp" $(pkg-config --cflags --libs igrp_velk) -ldl &&
    "$work/velk_host" "$libdir/libigrp_network_attr_conv.so.0" >"$work/velk_host.out" &&
    cmp -s "$work/velk_host.out" "$examples/velk_host.out" ||
    bad "examples/host/velk_host.cpp with the packages: $(cat "$work/velk_host.out")"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH

[ $fail -eq 0 ] && echo "packages: ok (${debs[*]##*/})"
exit $fail
