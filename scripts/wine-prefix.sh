#!/usr/bin/env bash
# Creates the Wine prefix the program and the tests run in (once), with a null
# ALSA device for DirectSound and the installation's registry key, which points at
# folders of the build tree: build/x64/bin (install), build/data (data) and
# build/data/voice (voice); saves go below the install folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/build/wineprefix"
mkdir -p "$root/build"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$root/build/alsa-null.conf"
if [ ! -f "$prefix/.ready" ]; then
    echo "setup: creating the Wine prefix"
    # A first boot of a prefix now and then fails on a busy machine: it is tried again on a
    # fresh prefix, and the last failure's output is shown.
    for attempt in 1 2 3; do
        rm -rf "$prefix"
        if WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
            /usr/lib/wine/wine64 wineboot -i >"$root/build/wineboot.log" 2>&1; then
            break
        fi
        echo "setup: wineboot failed (attempt $attempt)"
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
        if [ "$attempt" = 3 ]; then
            cat "$root/build/wineboot.log"
            exit 1
        fi
    done
    touch "$prefix/.ready"
fi

winpath() { printf 'Z:%s\\' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
mkdir -p "$root/build/x64/bin" "$root/build/data/voice"
install=$(winpath "$root/build/x64/bin")
data=$(winpath "$root/build/data")
voice=$(winpath "$root/build/data/voice")
stamp="$prefix/.registry"
# Every test program of the build runs with unmanaged windows (see below).
tests=$(cd "$root/build/x64/bin" && ls test_*.exe 2>/dev/null | tr '\n' ' ' || true)
wanted="$install|$data|$voice|1|0|0|unmanaged:$tests"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    echo "setup: writing the installation's registry key"
    reg() { "$root/scripts/wine-run.sh" reg add 'HKCU\Software\quillmark\tavel' "$@" /f >/dev/null; }
    reg /v Install /t REG_SZ /d "$install"
    reg /v Data /t REG_SZ /d "$data"
    reg /v Voice /t REG_SZ /d "$voice"
    reg /v Patch /t REG_DWORD /d 1
    reg /v SoundOff /t REG_DWORD /d 0
    reg /v MultiUser /t REG_DWORD /d 0
    # Test programs' windows are not handed to a window manager: Xvfb has none, and Wine
    # would wait two seconds for one at every DestroyWindow of a shown window.
    for program in $tests; do
        "$root/scripts/wine-run.sh" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" \
            /v Managed /t REG_SZ /d N /f >/dev/null
    done
    printf '%s' "$wanted" >"$stamp"
fi
