#!/usr/bin/env python3
"""Draws the demo movie's frames and its mask as PNG files into a folder.

frame00.png .. frame09.png: 256 x 144, frame n filled with the colour of frame_colour(n) and
a white 16 x 16 square that moves 20 pixels right per frame along the row y = 64.
mask.png: 256 x 144 RGBA, white; alpha 0 in the 16 columns at each side, 255 elsewhere.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_png  # noqa: E402

W, H, FRAMES = 256, 144, 10


def frame_colour(n):
    return (30 + 20 * n, 200 - 15 * n, 100 + (n & 1) * 100)


def write_frame(path, rows):
    write_png(path, W, H, rows)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for n in range(FRAMES):
        r, g, b = frame_colour(n)
        rows = []
        for y in range(H):
            row = bytearray()
            for x in range(W):
                inside = 20 * n <= x < 20 * n + 16 and 64 <= y < 80
                row += bytes((255, 255, 255, 255)) if inside else bytes((r, g, b, 255))
            rows.append(row)
        write_frame(os.path.join(folder, 'frame%02d.png' % n), rows)
    mask = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            row += bytes((255, 255, 255, 0 if x < 16 or x >= W - 16 else 255))
        mask.append(row)
    write_frame(os.path.join(folder, 'mask.png'), mask)


if __name__ == '__main__':
    main(sys.argv[1])
