#!/usr/bin/env bash
# Creates the two Wine prefixes (once) and keeps their registry as the program expects:
#   build/wineprefix       the game's (./run.sh and the demo data's tools): installation
#                          folder build/x64/bin
#   build/wineprefix-test  the tests' and benchmarks': installation folder build/x64/tests
#   build/wineprefix-alone a still copy of the tests' prefix, which the test programs that run
#                          on a display of their own copy (see alone-test.sh)
# Both share a null ALSA device for DirectSound (the tests get a file sink per run, see
# wine-test.sh), the data folder build/data (voices in
# build/data/voice) and the font mapping below; saves go below the installation folder.
#
# wine-prefix.sh --copy PREFIX: makes PREFIX a copy of build/wineprefix-alone.
# wine-prefix.sh --alone PREFIX FOLDER: points such a copy at the installation folder FOLDER
# (the registry of the tests' prefix, with FOLDER as the installation folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
winpath() { printf 'Z:%s\\' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
regstring() { printf '%s' "$1" | sed 's|\\|\\\\|g'; }

# registry INSTALL-FOLDER UNMANAGED-PROGRAMS...: the registry text of one prefix.
registry() {
    local install=$1; shift
    cat <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\quillmark\\tavel]
"Install"="$(regstring "$(winpath "$install")")"
"Data"="$(regstring "$(winpath "$root/build/data")")"
"Voice"="$(regstring "$(winpath "$root/build/data/voice")")"
"Patch"=dword:00000001
"SoundOff"=dword:00000000
"MultiUser"=dword:00000000

REG
    # Every face the program and its dialogs ask for is mapped to a font the set-up installs,
    # so text is laid out alike on every machine, whatever other fonts it has.
    cat <<'REG'
[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"ＭＳ ゴシック"="IPAGothic"
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ 明朝"="IPAMincho"
"ＭＳ Ｐ明朝"="IPAPMincho"
"MS Gothic"="IPAGothic"
"MS PGothic"="IPAPGothic"
"MS Mincho"="IPAMincho"
"MS PMincho"="IPAPMincho"
"MS UI Gothic"="IPAPGothic"

REG
    # The game draws on Wine's Direct3D without its command-stream thread, which, fed a frame
    # at a time, spends most of an idle frame spinning (about half of the CPU of a still scene).
    cat <<'REG'
[HKEY_CURRENT_USER\Software\Wine\AppDefaults\Velmora.exe\Direct3D]
"csmt"=dword:00000000

REG
    # Programs whose windows are not handed to a window manager: Xvfb has none, and Wine
    # would wait two seconds for one at every DestroyWindow of a shown window.
    local program
    for program in "$@"; do
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\X11 Driver]\n"Managed"="N"\n\n' "$program"
    done
    # The tests' prefixes (the only ones with such programs): a program that crashes past its
    # own fault handling ends with Wine's backtrace on its output, not with a crash dialog that
    # nobody answers on the test's display (its run would wait for the time-out).
    if [ $# -gt 0 ]; then
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n\n'
    fi
}

# prepare PREFIX INSTALL-FOLDER UNMANAGED-PROGRAMS...
prepare() {
    local prefix=$1; shift
    if [ ! -f "$prefix/.ready" ]; then
        echo "setup: creating the Wine prefix $(basename "$prefix")"
        # Should a first boot fail, it is tried again on a fresh prefix, saying why the one before
        # failed (the end of its output, Wine's error channel among it); the last failure's
        # output is shown whole.
        for attempt in 1 2 3; do
            WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
            rm -rf "$prefix"
            if VELMORA_WINEPREFIX="$prefix" WINEDEBUG=-all,err+all "$root/scripts/wine-run.sh" wineboot -i \
                >"$prefix.boot.log" 2>&1; then
                break
            fi
            if [ "$attempt" = 3 ]; then
                echo "setup: wineboot failed (attempt $attempt):"
                cat "$prefix.boot.log"
                exit 1
            fi
            echo "setup: wineboot failed (attempt $attempt), its output ending:"
            tail -n 5 "$prefix.boot.log" | sed 's/^/    /'
        done
        touch "$prefix/.ready"
    fi
    local text
    text=$(registry "$@")
    if [ ! -f "$prefix/.registry" ] || [ "$(cat "$prefix/.registry")" != "$text" ]; then
        echo "setup: writing the registry of $(basename "$prefix")"
        printf '\xff\xfe' >"$prefix/velmora.reg"
        printf '%s\n' "$text" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE >>"$prefix/velmora.reg"
        VELMORA_WINEPREFIX="$prefix" "$root/scripts/wine-run.sh" regedit /S "$(winpath "$prefix")velmora.reg"
        printf '%s' "$text" >"$prefix/.registry"
    fi
}

# copy_prefix FROM TO: a copy of a prefix whose wineserver has ended, without the temporary
# files its programs left. The Windows folder (about 700 MB of DLLs, which nothing writes) is
# hard-linked, but for the settings files Wine rewrites in place.
copy_prefix() {
    local from=$1 to=$2 entry
    mkdir -p "$to/drive_c"
    (cd "$from" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$to/" \;)
    for entry in "$from"/drive_c/*; do
        if [ "$(basename "$entry")" = windows ]; then
            cp -al "$entry" "$to/drive_c/"
            find "$to/drive_c/windows" -maxdepth 1 -name '*.ini' -exec sh -c 'cp "$0" "$0.copy" && mv "$0.copy" "$0"' {} \;
        else
            cp -a "$entry" "$to/drive_c/"
        fi
    done
    find "$to/drive_c/users" -path '*/Temp/*' -delete
}

if [ "${1:-}" = --copy ]; then
    copy_prefix "$root/build/wineprefix-alone" "$2"
    exit 0
fi
tests=$(cd "$root/build/x64/tests" && ls test_*.exe bench_*.exe 2>/dev/null || true)
if [ "${1:-}" = --alone ]; then
    # shellcheck disable=SC2086
    prepare "$2" "$3" Velmora.exe $tests >/dev/null
    exit 0
fi

mkdir -p "$root/build/x64/bin" "$root/build/x64/tests" "$root/build/data/voice"
# The game's sound device: the samples are dropped, but no faster than they play (ALSA's null
# device alone takes them at once, and Wine's play positions would run ahead of the clock).
cat >"$root/build/alsa-null.conf" <<CONF
pcm.!default {
    type plug
    slave {
        pcm { type file; slave.pcm { type null }; file "|python3 $root/scripts/paced-sink.py /dev/null"; format "raw" }
        format S16_LE; rate 44100; channels 2
    }
}
ctl.!default { type hw card 0 }
CONF
prepare "$root/build/wineprefix" "$root/build/x64/bin"
# shellcheck disable=SC2086
prepare "$root/build/wineprefix-test" "$root/build/x64/tests" Velmora.exe $tests

# The still copy the alone runs start from, made again whenever the tests' registry changed.
# Its registry is on disk only once the prefix's wineserver has ended.
test_prefix="$root/build/wineprefix-test" alone_prefix="$root/build/wineprefix-alone"
if [ "$(cat "$alone_prefix/.registry" 2>/dev/null)" != "$(cat "$test_prefix/.registry")" ]; then
    echo "setup: copying the tests' prefix for the runs on a display of their own"
    WINEPREFIX="$test_prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$alone_prefix" "$alone_prefix.new"
    copy_prefix "$test_prefix" "$alone_prefix.new"
    mv "$alone_prefix.new" "$alone_prefix"
fi
