#!/usr/bin/env python3
"""Draws SystemTray.png and Dest.png (512 x 512, RGBA) into the folder given.

SystemTray.png: one row of 72 x 40 cells per button (source y: auto 0, save 40, skip 80,
load 120, back log 160, quick save 200, quick load 280, settings 320, hide 360); in each
row the looks at x 0 (normal), 80 (focused, pressed, on) and 160 (unavailable). The
auto-save notice is the 188 x 48 cell at (0, 400).

Dest.png: the choice bars. Overlay frame at (0, 0): left end 67 wide, tiled middle 194
wide from x 67, right end 75 wide from x 261, 72 high. Bar frame at (0, 144): left 32,
tiled middle from x 32, 72 high; the highlight bar the same at (0, 216).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402

W = H = 512

FONT = {
    'A': ["010", "101", "111", "101", "101"], 'C': ["111", "100", "100", "100", "111"],
    'D': ["110", "101", "101", "101", "110"], 'E': ["111", "100", "110", "100", "111"],
    'F': ["111", "100", "110", "100", "100"], 'G': ["111", "100", "101", "101", "111"],
    'H': ["101", "101", "111", "101", "101"], 'I': ["111", "010", "010", "010", "111"],
    'K': ["101", "110", "100", "110", "101"], 'L': ["100", "100", "100", "100", "111"],
    'O': ["111", "101", "101", "101", "111"], 'P': ["111", "101", "111", "100", "100"],
    'Q': ["111", "101", "101", "111", "001"], 'S': ["111", "100", "111", "001", "111"],
    'T': ["111", "010", "010", "010", "010"], 'U': ["101", "101", "101", "101", "111"],
    'V': ["101", "101", "101", "101", "010"], ' ': ["000", "000", "000", "000", "000"],
}


class Picture:
    def __init__(self):
        self.pixels = bytearray(W * H * 4)

    def fill(self, x, y, w, h, rgba):
        row = bytes(rgba) * w
        for j in range(y, y + h):
            o = (j * W + x) * 4
            self.pixels[o:o + 4 * w] = row

    def frame(self, x, y, w, h, rgba):
        self.fill(x, y, w, 1, rgba)
        self.fill(x, y + h - 1, w, 1, rgba)
        self.fill(x, y, 1, h, rgba)
        self.fill(x + w - 1, y, 1, h, rgba)

    def text(self, x, y, word, scale, rgba):
        for n, ch in enumerate(word):
            for r, bits in enumerate(FONT[ch]):
                for c, b in enumerate(bits):
                    if b == '1':
                        self.fill(x + (n * 4 + c) * scale, y + r * scale, scale, scale, rgba)

    def save(self, path):
        write_rgba(path, W, H, self.pixels)


def tray(folder):
    p = Picture()
    buttons = [(0, "AUTO"), (40, "SAVE"), (80, "SKIP"), (120, "LOAD"), (160, "LOG"),
               (200, "QS"), (280, "QL"), (320, "CFG"), (360, "HIDE")]
    looks = [(0, (30, 40, 80, 220), (150, 170, 230, 255), (235, 240, 255, 255)),
             (80, (70, 100, 190, 240), (220, 230, 255, 255), (255, 255, 255, 255)),
             (160, (50, 50, 55, 200), (90, 90, 95, 255), (120, 120, 125, 255))]
    for y, word in buttons:
        for x, body, edge, ink in looks:
            p.fill(x, y, 72, 40, body)
            p.frame(x, y, 72, 40, edge)
            width = len(word) * 4 * 3 - 3
            p.text(x + (72 - width) // 2, y + 12, word, 3, ink)
    p.fill(0, 400, 188, 48, (20, 30, 60, 210))
    p.frame(0, 400, 188, 48, (150, 170, 230, 255))
    p.text(14, 414, "AUTO SAVE", 4, (240, 240, 255, 255))
    p.save(os.path.join(folder, "SystemTray.png"))


def dest(folder):
    p = Picture()
    # Overlay: transparent, with a diamond at the left end and a bar at the right end.
    for j in range(12):
        p.fill(30 - j, 24 + j, 2 * j + 1, 1, (240, 220, 160, 255))
        p.fill(30 - j, 47 - j, 2 * j + 1, 1, (240, 220, 160, 255))
    p.fill(261 + 40, 20, 6, 28, (240, 220, 160, 255))
    # Bar frame: dark translucent body with light top and bottom lines.
    for base, body, line in ((144, (20, 30, 70, 190), (150, 170, 230, 255)),
                             (216, (90, 120, 220, 150), (255, 255, 255, 255))):
        p.fill(0, base, 64, 67, body)
        p.fill(0, base, 64, 2, line)
        p.fill(0, base + 65, 64, 2, line)
    p.save(os.path.join(folder, "Dest.png"))


if __name__ == "__main__":
    out = sys.argv[1]
    tray(out)
    dest(out)
