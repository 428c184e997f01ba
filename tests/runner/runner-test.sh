#!/usr/bin/env bash
# How a test program's run ends:
# - the test runner (scripts/wine-test.sh) fails a test program that ended with code 0 before
#   its main returned, as one does that is ended from outside (its wineserver ending its
#   processes, a TerminateProcess with code 0), and tells how far it got;
# - a test program whose process is slow to exit once its main is done (on a busy machine) still
#   ends with its own code.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tests="$root/build/x64/tests"
# A copy under a name of its own, so that ending it by name ends nothing else; it repeats its
# tests until it is ended.
probe="$tests/test_runner_probe.exe"
output=$(mktemp)
trap 'rm -f "$probe" "$output"' EXIT
cp "$tests/test_app.exe" "$probe"
"$root/scripts/wine-test.sh" "$probe" --gtest_brief=1 --gtest_repeat=-1 --gtest_filter='FloatTween.*' >"$output" 2>&1 &
run=$!
progress="$root/build/capture/run-$run.progress"
for _ in $(seq 1200); do  # up to two minutes for its first test to start
    grep -qs ' started$' "$progress" && break
    sleep 0.1
done
grep -qs ' started$' "$progress" || { echo "runner: the probe never started a test"; cat "$output"; kill "$run"; exit 1; }
VELMORA_WINEPREFIX="${VELMORA_TEST_WINEPREFIX:-$root/build/wineprefix-test}" \
    "$root/scripts/wine-run.sh" taskkill /F /IM test_runner_probe.exe >/dev/null 2>&1
for _ in $(seq 1200); do  # up to two minutes for it to go
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$run" 2>/dev/null; then
    echo "runner: the probe was still running two minutes after it was ended"
    pkill -f 'test_runner_probe[.]exe'
    exit 1
fi
wait "$run"
code=$?
if [ "$code" = 0 ] || ! grep -q 'ended with code 0 after .* s, before its main returned' "$output" ||
    ! grep -q 'its last progress marks' "$output"; then
    echo "runner: a test program ended from outside with code 0 was not failed (code $code):"
    cat "$output"
    exit 1
fi
echo "runner: a test program ended from outside with code 0 failed its run, with its progress"

# Under Wine, a process that has told the wineserver it ended is killed if it is still there
# about half a second later. Each exit of the probe's processes is held up for a second and a half.
VELMORA_WINEPREFIX="${VELMORA_TEST_WINEPREFIX:-$root/build/wineprefix-test}" \
    strace -f -qq --seccomp-bpf -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=1500000 \
    "$root/scripts/wine-run.sh" "$probe" --gtest_brief=1 --gtest_filter='FloatTween.*' >"$output" 2>&1
code=$?
if [ "$code" != 0 ] || ! grep -q '^\[  PASSED  \]' "$output"; then
    echo "runner: a test program slow to exit after its tests passed ended with code $code:"
    cat "$output"
    exit 1
fi
echo "runner: a test program slow to exit after its tests passed ended with code 0"
