#!/usr/bin/env python3
"""Draws the dialogs' picture as PNG (512 x 512, RGBA): dialog.png.

usage: make_pictures.py <dialog.png> [label.pgm]
  label.pgm  the check box's label as a grey coverage map (made by tools/textpaint); without
             it a bar stands for the label

dialog.png (message and query dialogs):
  frame layer  x 0..288, y 0..72: gold rules near the top and bottom of the band
  body layer   x 0..288, y 72..144: a dark, translucent wash
  check box    cells 223 x 17 at (288, 17 i) for the statuses Ready, Select, Hold, Disable,
               then the same four ticked
  buttons      270 x 68 at (0, 288); the highlighted look 72 pixels lower, at (0, 360)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import read_pgm, write_rgba  # noqa: E402

W = H = 512


class Picture:
    def __init__(self):
        self.pixels = bytearray(W * H * 4)

    def fill(self, x, y, w, h, rgba):
        row = bytes(rgba) * w
        for j in range(y, y + h):
            o = (j * W + x) * 4
            self.pixels[o:o + 4 * w] = row

    def ink(self, x, y, coverage, rgba):
        """Lays ink of the colour through a coverage map (width, height, bytes) at (x, y)."""
        w, h, grey = coverage
        for j in range(h):
            for i in range(w):
                c = grey[j * w + i]
                if c == 0 or x + i >= W or y + j >= H:
                    continue
                o = ((y + j) * W + x + i) * 4
                back = self.pixels[o + 3]
                self.pixels[o:o + 3] = bytes(rgba[:3])
                self.pixels[o + 3] = back + (255 - back) * c * rgba[3] // (255 * 255)

    def frame(self, x, y, w, h, rgba):
        self.fill(x, y, w, 1, rgba)
        self.fill(x, y + h - 1, w, 1, rgba)
        self.fill(x, y, 1, h, rgba)
        self.fill(x + w - 1, y, 1, h, rgba)

    def save(self, path):
        write_rgba(path, W, H, self.pixels)


GOLD = (220, 190, 110, 255)
label = read_pgm(sys.argv[2]) if len(sys.argv) > 2 else None

dialog = Picture()
# Frame layer: a rule at the top; the message dialog's bottom row starts at 48, the query
# dialog's at 38, so each gets its own rule near its lower edge.
dialog.fill(0, 3, 288, 2, GOLD)
dialog.fill(0, 58, 288, 2, GOLD)
dialog.fill(0, 68, 288, 2, GOLD)
# Body layer.
dialog.fill(0, 72, 288, 72, (16, 20, 40, 210))
# Check box cells: a square, a tick for the ticked looks, and the label (or a bar for it).
for i in range(8):
    x, y = 288, 17 * i
    status = i % 4
    back = [(0, 0, 0, 0), (60, 80, 140, 200), (90, 110, 180, 230), (0, 0, 0, 0)][status]
    ink = (120, 120, 120, 255) if status == 3 else (240, 240, 250, 255)
    dialog.fill(x, y, 223, 17, back)
    dialog.frame(x + 2, y + 2, 13, 13, ink)
    if i >= 4:
        for k in range(7):
            dialog.fill(x + 5 + k, y + 6 + (k if k < 3 else 5 - k), 2, 2, ink)
    if label:
        dialog.ink(x + 22, y + max(0, (17 - label[1]) // 2), label, ink)
    else:
        dialog.fill(x + 24, y + 7, 180, 3, ink)
# Buttons: plain and highlighted.
for y, back, edge in ((288, (40, 50, 90, 230), (150, 170, 230, 255)),
                      (360, (90, 110, 180, 255), (255, 255, 255, 255))):
    dialog.fill(0, y, 270, 68, (0, 0, 0, 0))
    dialog.fill(4, y + 4, 262, 49, back)
    dialog.frame(4, y + 4, 262, 49, edge)
dialog.save(sys.argv[1])

