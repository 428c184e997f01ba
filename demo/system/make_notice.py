#!/usr/bin/env python3
"""Draws the controller notice's picture (128 x 64, RGBA): a game pad of 81 x 60 at (0, 0)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402

W, H = 128, 64
pixels = bytearray(W * H * 4)


def fill(x, y, w, h, rgba):
    row = bytes(rgba) * w
    for j in range(y, y + h):
        o = (j * W + x) * 4
        pixels[o:o + 4 * w] = row


def disc(cx, cy, r, rgba):
    for j in range(cy - r, cy + r + 1):
        for i in range(cx - r, cx + r + 1):
            if (i - cx) ** 2 + (j - cy) ** 2 <= r * r:
                fill(i, j, 1, 1, rgba)


body = (70, 80, 110, 255)
fill(0, 0, 81, 60, (20, 24, 40, 200))          # backing plate
fill(14, 18, 53, 22, body)                      # pad body
disc(16, 32, 12, body)                          # grips
disc(64, 32, 12, body)
fill(14, 26, 12, 4, (230, 230, 240, 255))       # cross key
fill(18, 22, 4, 12, (230, 230, 240, 255))
for cx, cy, c in ((60, 24, (240, 90, 90, 255)), (66, 30, (90, 200, 90, 255)),
                  (54, 30, (90, 140, 240, 255)), (60, 36, (240, 220, 90, 255))):
    disc(cx, cy, 2, c)
fill(36, 26, 4, 2, (200, 200, 210, 255))        # select and start
fill(42, 26, 4, 2, (200, 200, 210, 255))

write_rgba(sys.argv[1], W, H, pixels)
