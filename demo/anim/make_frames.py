#!/usr/bin/env python3
"""Draws the demo's picture-animation frames: a spark that circles over a dark sky.

  make_frames.py <out folder> <stem> <first number> <count>

Writes <stem><number, 3 digits>.png, 320 x 180 RGB, one per frame; the build turns
them into the JPEG frames of "ef.arc".
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_png  # noqa: E402

W, H = 320, 180


def png(path, rows):
    write_png(path, W, H, rows, alpha=False)


def frame(index, count):
    angle = 2 * math.pi * index / count
    cx, cy = W / 2 + 100 * math.cos(angle), H / 2 + 55 * math.sin(angle)
    rows = []
    for y in range(H):
        row = bytearray(W * 3)
        for x in range(W):
            sky = 20 + y * 40 // H
            d = math.hypot(x - cx, y - cy)
            glow = max(0.0, 1.0 - d / 28.0)
            r = min(255, int(sky + 235 * glow))
            g = min(255, int(sky + 200 * glow * glow))
            b = min(255, int(sky * 2 + 90 * glow))
            row[x * 3:x * 3 + 3] = bytes((r, g, b))
        rows.append(row)
    return rows


def main():
    out, stem, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        png(os.path.join(out, '%s%03u.png' % (stem, first + i)), frame(i, count))


if __name__ == '__main__':
    main()
