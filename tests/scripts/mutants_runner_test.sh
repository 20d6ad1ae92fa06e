#!/usr/bin/env bash
# scripts/mutants on a project of a few lines, one change for each outcome:
# each must be named as it is, and the run must fail for the outcomes that
# say nothing of the tests (a change that does not build, a hang nobody
# expects, a stale mark) as it does for a change that survives.
#   mutants_runner_test.sh PYTHON SCRIPTS_MUTANTS
set -euo pipefail
python=$1 mutants=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(tiny C)
enable_testing()
add_executable(prog prog.c)
add_test(NAME prog.sum COMMAND prog)
set_tests_properties(prog.sum PROPERTIES LABELS prog)
add_test(NAME prog.patient COMMAND prog)
set_tests_properties(prog.patient PROPERTIES LABELS patient TIMEOUT 600)
CMAKE
cat >prog.c <<'C'
static int add(int a, int b) { return a + b; }
static int spare(int a) { return a; }
static int wait_for(int n) { while (n > 0) n -= 1; return n; }
int main(void)
{
    if (wait_for(3) != 0)
        return 1;
    return add(2, 2) == 4 && spare(1) == 1 ? 0 : 1;
}
C
cat >list <<'LIST'
== sum: the sum made a difference
@ prog.c
- return a + b;
+ return a - b;
tests: prog

== spare: a function nothing checks closely
@ prog.c
- return a; }
+ return a * a; }
tests: prog

== no-build: a change that does not compile
@ prog.c
- static int add(int a, int b) {
+ static int add(int a, int b {
tests: prog

== no-build-marked: the same, marked
@ prog.c
- static int add(int a, int b) {
+ static int add(int a, int b {
tests: prog
builds: no: the signature is cut

== builds-marked: marked as not building, yet it does
@ prog.c
- return a + b;
+ return b + a;
tests: prog
builds: no: it was thought not to

== hang: the loop never ends
@ prog.c
- n -= 1;
+ n += 0;
tests: prog

== hang-marked: the same, marked
@ prog.c
- n -= 1;
+ n += 0;
tests: prog
hangs: the loop's counter never moves

== hang-bound: the same, under a test whose own timeout is long
@ prog.c
- n -= 1;
+ n += 0;
tests: patient
LIST
git init -q . && git add -A

status=0
"$python" "$mutants" --root "$work" --list "$work/list" --timeout-floor 2 -j 2 >out 2>err || status=$?
cat out err
kept=$(sed -n 's/^mutants: scratch folder kept: //p' err)
case $kept in /tmp/igrp-mutants-*) rm -rf "$kept" ;; esac
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, wanted 1" >&2; exit 1; }

want=(
  "killed sum"
  "SURVIVED spare"
  "UNBUILT no-build"
  "killed no-build-marked"
  "BUILT builds-marked"
  "HUNG hang"
  "killed hang-marked"
  "HUNG hang-bound"
)
for w in "${want[@]}"; do
  verdict=${w% *} name=${w#* }
  grep -Eq "^$verdict +$name " out || { echo "FAIL: no line '$verdict $name'" >&2; exit 1; }
done
grep -q "by hang" out || { echo "FAIL: the marked hang is not killed by hang" >&2; exit 1; }
grep -q "by build" out || { echo "FAIL: the marked build failure is not killed by build" >&2; exit 1; }
grep -q "5 changes fail the run" err || { echo "FAIL: the failing count is not 5" >&2; exit 1; }
echo "ok: every outcome named as it is"
