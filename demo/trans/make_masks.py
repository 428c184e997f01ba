#!/usr/bin/env python3
"""Draws the mask pictures of the mask transition: 640 x 360 grey pictures whose dark parts
vanish first. Writes mask0.png .. mask3.png into the given folder."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_png  # noqa: E402

W, H = 640, 360


def write_grey(path, rows):
    """rows of grey values, written as RGB."""
    write_png(path, W, H, [bytes(v for g in row for v in (g, g, g)) for row in rows], alpha=False)


def picture(shade):
    return [[max(0, min(255, int(shade(x, y)))) for x in range(W)] for y in range(H)]


MASKS = [
    # 1: left to right
    lambda x, y: x * 255 / (W - 1),
    # 2: from the centre outwards
    lambda x, y: math.hypot((x - W / 2) / (W / 2), (y - H / 2) / (H / 2)) / math.sqrt(2) * 255,
    # 3: top to bottom
    lambda x, y: y * 255 / (H - 1),
    # 4: vertical blinds of 40 pixels, each opening from its left edge
    lambda x, y: (x % 40) * 255 / 39,
]

if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, shade in enumerate(MASKS):
        write_grey(os.path.join(out, "mask%d.png" % i), picture(shade))
