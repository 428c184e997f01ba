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
    rm -rf "$prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    touch "$prefix/.ready"
fi

winpath() { printf 'Z:%s\\' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
mkdir -p "$root/build/x64/bin" "$root/build/data/voice"
install=$(winpath "$root/build/x64/bin")
data=$(winpath "$root/build/data")
voice=$(winpath "$root/build/data/voice")
stamp="$prefix/.registry"
wanted="$install|$data|$voice|1|0|0|unmanaged-tests+text"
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
    for program in test_app.exe test_graphics.exe test_pictures.exe test_text.exe; do
        "$root/scripts/wine-run.sh" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" \
            /v Managed /t REG_SZ /d N /f >/dev/null
    done
    printf '%s' "$wanted" >"$stamp"
fi
