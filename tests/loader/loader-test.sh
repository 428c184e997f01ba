#!/usr/bin/env bash
# A Wine process the scripts start (scripts/wine-run.sh), and one it starts in turn, has its heap
# right after Wine's loader (at 0x7d000000), not somewhere in the gigabyte above it, where it
# could cover the page Windows keeps for its shared user data (0x7ffe0000): a process whose heap
# covered it ended at once with code 1. Two command interpreters, each starting a third: a
# randomized heap lands as low as checked here about one time in sixty.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "loader: this system does not let a process turn off address randomization: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; pkill -f "velmora-loader-$$" 2>/dev/null; rm -rf "$work"' EXIT
export VELMORA_WINEPREFIX="${VELMORA_TEST_WINEPREFIX:-$root/build/wineprefix-test}"

# heap_start PID: where the process's heap starts, once it runs Wine's loader and has a heap
# (up to two minutes).
heap_start() {
    local start
    for _ in $(seq 1200); do
        start=""
        [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == */wine64 ]] &&
            start=$(awk '/\[heap\]/ { split($1, range, "-"); print range[1]; exit }' "/proc/$1/maps" 2>/dev/null)
        [ -n "$start" ] && { echo "$start"; return 0; }
        sleep 0.1
    done
    return 1
}

# check NAME PID: fails the run unless the process's heap starts within 16 MB after the loader.
check() {
    local start
    start=$(heap_start "$2") || { echo "loader: $1 (process $2) never had a heap"; cat "$work"/out-*; exit 1; }
    if [ $((16#$start)) -ge $((16#7e000000)) ]; then
        echo "loader: the heap of $1 starts at 0x$start, not right after the loader (0x7d000000)"
        exit 1
    fi
    echo "loader: the heap of $1 starts at 0x$start"
}

for round in 1 2; do
    mkfifo "$work/in-$round"
    "$root/scripts/wine-run.sh" cmd /k rem "velmora-loader-$$-$round" <"$work/in-$round" >"$work/out-$round" 2>&1 &
    parent=$!
    exec 3>"$work/in-$round"
    check "a program the scripts start" "$parent"
    printf 'cmd /k rem velmora-loader-%s-%s-child\r\n' "$$" "$round" >&3
    child=""
    for _ in $(seq 1200); do
        child=$(pgrep -f "velmora-loader-$$-$round-child" | head -n 1)
        [ -n "$child" ] && break
        sleep 0.1
    done
    [ -n "$child" ] || { echo "loader: the program never started its own"; cat "$work/out-$round"; exit 1; }
    check "a program it starts" "$child"
    printf 'exit\r\nexit\r\n' >&3
    exec 3>&-
    for _ in $(seq 1200); do
        kill -0 "$parent" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$parent" 2>/dev/null; then
        echo "loader: the command interpreter did not end two minutes after it was told to"
        exit 1
    fi
done
