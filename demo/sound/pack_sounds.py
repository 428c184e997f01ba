#!/usr/bin/env python3
"""Packs the drawn sounds (STAGE/manifest.tsv and its .wav files) with our audiotool: one
sound pack per pack name, entries in order, each wave encoded as Ogg Vorbis with its loop
start. "bgm0000.bin" and "se0000.bin" go to the data folder, "v0000" to its voice folder, and
"silent.bin", the silence file, is a single audio file.

usage: pack_sounds.py STAGE DATA   (WINE_RUN, TOOLS and winpath as set by scripts/demo.sh)
"""
import os
import subprocess
import sys


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def main():
    stage, data = sys.argv[1], sys.argv[2]
    tool = [os.environ["WINE_RUN"], os.path.join(os.environ["TOOLS"], "audiotool.exe")]
    packs = {}
    with open(os.path.join(stage, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            pack, entry, name, _frames, loop_start, loop_end = line.rstrip("\n").split("\t")[:6]
            packs.setdefault(pack, []).append((int(entry), name, int(loop_start), int(loop_end)))
    for pack, entries in packs.items():
        entries.sort()
        if [e[0] for e in entries] != list(range(len(entries))):
            sys.exit("pack_sounds: the entries of %s are not numbered 0 to %d" % (pack, len(entries) - 1))
        folder = os.path.join(data, "voice") if pack.startswith("v") else data
        os.makedirs(folder, exist_ok=True)
        out = winpath(os.path.join(folder, pack))
        inputs = []
        for _entry, name, loop_start, loop_end in entries:
            inputs.append(winpath(os.path.join(stage, name + ".wav")))
            if loop_start or loop_end:
                inputs += ["--loop", str(loop_start), str(loop_end)]
        if pack == "silent.bin":
            command = tool + ["encode", inputs[0], out] + inputs[1:]
        else:
            command = tool + ["pack", out] + inputs
        subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
