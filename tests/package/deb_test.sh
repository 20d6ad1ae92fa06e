#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source and binary packages (scripts/package, which runs
# dpkg-buildpackage) and checks them as a Debian maintainer and a user of
# them would:
#   - two builds, in two folders, give byte-identical .debs (and source);
#   - lintian --pedantic on the .changes (source and binaries) reports
#     nothing at all, and no override is shipped;
#   - the fields and scripts a Debian maintainer looks at: Multi-Arch, the
#     runtime package depending on no host and the development package not
#     on the in-memory host, ldconfig by the trigger alone, the in-memory
#     host off the loader's search path, each binary stripped with its
#     compressed debug information in its -dbgsym package, the library
#     needing the C library alone, the pkg-config files' paths canonical;
#   - each package is unpacked with dpkg-deb -x into a scratch root: the
#     unpacked igrp-convert converts a shipped example against the unpacked
#     library, and with that library gone fails instead of loading another;
#     the manual pages render and the completion works;
#   - the packages installed (in a private mount namespace, over overlays
#     of /usr, /etc and /var that vanish with it, so the machine's system is
#     never touched), autopkgtest runs debian/tests with its null runner:
#     the hosts of the three documented routes and the converter, built and
#     run against the installed packages with no LD_LIBRARY_PATH.
#   tests/package/deb_test.sh [WORK-DIR]      (default: build/package-test)
# It needs root (the mount namespace), as in CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=$(realpath -m "${1:-build/package-test}")
rm -rf "$work" && mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

echo "== two builds"
scripts/package "$work/debs" >/dev/null
scripts/package "$work/again" >/dev/null
debs=("$work"/debs/*.deb)
names=$(cd "$work/debs" && ls)
expected="igrp-convert-dbgsym_VER_ARCH.deb igrp-convert_VER_ARCH.deb igrp-network-attr-conv_VER.dsc
igrp-network-attr-conv_VER.tar.xz igrp-network-attr-conv_VER_ARCH.buildinfo
igrp-network-attr-conv_VER_ARCH.changes igrp-velk-dbgsym_VER_ARCH.deb igrp-velk_VER_ARCH.deb
libigrp-network-attr-conv-dev_VER_ARCH.deb libigrp-network-attr-conv0-dbgsym_VER_ARCH.deb
libigrp-network-attr-conv0_VER_ARCH.deb build.log"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
project_version=$(sed -n 's/^project(igrp_network_attr_conv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] || bad "debian/changelog is at $version, the project at $project_version"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
expected=$(echo $expected | tr ' ' '\n' | sed "s/VER/$version/; s/ARCH/$arch/" | LC_ALL=C sort)
[ "$(echo "$names" | LC_ALL=C sort)" = "$expected" ] || bad "the build made: $(echo $names)"
# Byte for byte the same from a second build in another folder; the
# .buildinfo records the build's environment and is left out.
same=0
for f in "$work"/debs/*.deb "$work"/debs/*.dsc "$work"/debs/*.tar.xz; do
    if cmp -s "$f" "$work/again/${f##*/}"; then
        same=$((same + 1))
    else
        bad "${f##*/} differs between two builds"
    fi
done
echo "reproducible: $same files byte for byte the same in two builds"
deb_of() { ls "$work"/debs/"$1"_*.deb; }

# The project's version in every package.
for deb in "${debs[@]}"; do
    got=$(dpkg-deb -f "$deb" Version)
    [ "$got" = "$version" ] || bad "${deb##*/} has version $got, not $version"
done

echo "== lintian --pedantic"
# Any tag fails the check, down to the pedantic and informational ones.
lintian --pedantic --display-info --show-overrides --tag-display-limit 0 "$work"/debs/*.changes 2>&1 |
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
dev_depends=$(dpkg-deb -f "$(deb_of libigrp-network-attr-conv-dev)" Depends)
[ "$dev_depends" = "libigrp-network-attr-conv0 (= $version)" ] ||
    bad "the development package depends on '$dev_depends'"
for deb in "${debs[@]}"; do
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -E '^(pre|post)(inst|rm)$' || true)
    [ -z "$scripts" ] || bad "${deb##*/} has maintainer scripts: $scripts"
    dpkg-deb -c "$deb" | grep -q 'usr/share/lintian/overrides' && bad "${deb##*/} ships lintian overrides"
done
triggers=$(dpkg-deb --ctrl-tarfile "$(deb_of libigrp-network-attr-conv0)" | tar -xO ./triggers | grep -v '^#')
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
        readelf -SW "$debug" 2>/dev/null | grep -q '\.debug_info' || bad "${debug#"$root"} has no debug information"
        # Flags column: C, compressed (zlib).
        readelf -SW "$debug" 2>/dev/null |
            grep -qE '\.debug_info +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[A-Z]*C' ||
            bad "${debug#"$root"}: its debug sections are not compressed"
    fi
    readelf -S "$f" | grep -q '\.comment' && bad "${f#"$root"} keeps its .comment section"
done
# The library needs the C library alone: its host functions are the
# loading program's.
needed=$(readelf -d "$libdir/libigrp_network_attr_conv.so.0" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ "$needed" = "libc.so.6" ] || bad "the library needs: $(echo $needed)"
# The pkg-config files name canonical paths.
for pc in igrp_network_attr_conv igrp_velk; do
    flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= \
            pkg-config --cflags --libs $pc)
    grep -q '^prefix=/usr$' "$libdir/pkgconfig/$pc.pc" && [[ $flags != *..* ]] ||
        bad "$pc.pc gives: $flags"
done
# No packaged file names the tree it was built in (such as a build-tree
# fallback of the tool's).
if built_in=$(grep -rlF -e "$src" -e "$work" "$root"); then
    bad "packaged files name the source tree $src or the build's: ${built_in//"$root"/}"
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
    [ "$(head -n 2 "$work/version.txt")" = "igrp-convert $version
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

echo "== unpacked manual pages, completion, versions"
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

echo "== installed: debian/tests by autopkgtest's null runner"
# The packages are installed for real, with dpkg into the system's folders,
# but in a private mount namespace over overlays of /usr, /etc and /var
# whose upper layers are on a tmpfs: all of it vanishes with the namespace,
# and the machine's own packages are as they were (checked).
state() {
    dpkg-query -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' 'libigrp-network-attr-conv*' 'igrp-*' 2>/dev/null || true
}
before=$(state)
if [ "$(id -u)" -ne 0 ]; then
    bad "installing the packages needs root (a private mount namespace over /usr, /etc and /var)"
elif ! command -v autopkgtest >/dev/null; then
    bad "autopkgtest is not installed (scripts/deps package)"
else
    overlay=$work/overlay
    mkdir -p "$overlay"
    status=0
    # shellcheck disable=SC2016
    timeout 900 unshare -m --propagation private bash -c '
        set -e
        overlay=$1 work=$2
        mount -t tmpfs igrp-package-test "$overlay"
        for d in usr etc var; do
            mkdir -p "$overlay/$d/upper" "$overlay/$d/work"
            mount -t overlay igrp-package-test \
                -o "lowerdir=/$d,upperdir=$overlay/$d/upper,workdir=$overlay/$d/work" "/$d"
        done
        rc=0
        autopkgtest --output-dir "$work/autopkgtest" "$work"/debs/*.changes -- null || rc=$?
        dpkg-query -W -f "installed: \${Package} \${Version}\n" libigrp-network-attr-conv0 \
            libigrp-network-attr-conv-dev igrp-velk igrp-convert
        exit $rc' _ "$overlay" "$work" >"$work/autopkgtest.log" 2>&1 || status=$?
    cat "$work/autopkgtest/summary" 2>/dev/null || true
    [ "$status" -eq 0 ] || bad "autopkgtest exits $status: see $work/autopkgtest.log"
    [ "$(grep -c '^installed: ' "$work/autopkgtest.log")" -eq 4 ] ||
        bad "the packages were not installed for the tests: see $work/autopkgtest.log"
    for t in hosts converter; do
        grep -qE "^$t +PASS" "$work/autopkgtest/summary" || bad "autopkgtest's $t did not pass"
    done
    rmdir "$overlay"
fi
[ "$(state)" = "$before" ] || bad "the system's packages changed: $(state)"

[ $fail -eq 0 ] && echo "packages: ok (${debs[*]##*/})"
exit $fail
