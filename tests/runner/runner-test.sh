#!/usr/bin/env bash
# The test runner (scripts/wine-test.sh) fails a test program that ended with code 0 before its
# main returned, as one does that is ended from outside (its wineserver ending its processes,
# a TerminateProcess with code 0), and tells how far it got.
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
