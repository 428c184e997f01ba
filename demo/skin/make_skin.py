#!/usr/bin/env python3
"""Draws the pictures of the demo's window skin (image set "Skin.wag").

  msgframe.png  64 x 64: the message window's nine-part frame. Columns and rows are
                16 / 32 / 16 texels: corners 16 x 16, edges tiled, a translucent centre.
  nameframe.png 32 x 32: the name window's frame, 8 / 16 / 8 texels.
  waiticon.png  64 x 16: four 16 x 16 cells of the click-wait arrow, one step lower each.
usage: make_skin.py <output folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.pixels = bytearray(w * h * 4)

    def fill(self, x, y, w, h, rgba):
        for j in range(max(y, 0), min(y + h, self.h)):
            for i in range(max(x, 0), min(x + w, self.w)):
                o = (j * self.w + i) * 4
                self.pixels[o:o + 4] = bytes(rgba)

    def save(self, path):
        write_rgba(path, self.w, self.h, self.pixels)


def frame(size, edge, body, border, light):
    p = Picture(size, size)
    p.fill(0, 0, size, size, body)
    p.fill(0, 0, size, 2, border)
    p.fill(0, size - 2, size, 2, border)
    p.fill(0, 0, 2, size, border)
    p.fill(size - 2, 0, 2, size, border)
    p.fill(2, 2, size - 4, 1, light)
    # corner marks so that the corners are told apart from the edges
    for x in (0, size - edge):
        for y in (0, size - edge):
            p.fill(x + edge // 2 - 2, y + edge // 2 - 2, 4, 4, light)
    return p


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    frame(64, 16, (24, 32, 64, 200), (200, 210, 255, 255), (120, 140, 220, 255)).save(os.path.join(out, "msgframe.png"))
    frame(32, 8, (48, 24, 64, 220), (255, 220, 240, 255), (200, 120, 200, 255)).save(os.path.join(out, "nameframe.png"))
    icon = Picture(64, 16)
    for cell in range(4):
        x0, y0 = cell * 16, 2 + cell
        for row in range(8):
            icon.fill(x0 + 2 + row, y0 + row, 12 - 2 * row, 1, (255, 255, 255, 255))
    icon.save(os.path.join(out, "waiticon.png"))


if __name__ == "__main__":
    main()
