#!/usr/bin/env python3
"""Draws MenuBase.png, the picture every popup menu is drawn from (256 x 256, RGBA).

Places (x, y, width, height):
  row backgrounds 144 x 22: disabled (0, 0), normal (0, 22), focused (0, 44), pressed (0, 66)
  separator 144 x 12 at (0, 88)
  sub-menu box and check box 12 x 13 at (144, 0 / 13 / 26 / 39): disabled, normal, focused, pressed
  arrow 7 x 9 at (159, 2 / 15 / 28 / 41), check mark 11 x 11 at (169, 1 / 14 / 27 / 40)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402

W = H = 256
pixels = bytearray(W * H * 4)


def fill(x, y, w, h, rgba):
    for j in range(y, y + h):
        for i in range(x, x + w):
            o = (j * W + i) * 4
            pixels[o:o + 4] = bytes(rgba)


def frame(x, y, w, h, rgba):
    fill(x, y, w, 1, rgba)
    fill(x, y + h - 1, w, 1, rgba)
    fill(x, y, 1, h, rgba)
    fill(x + w - 1, y, 1, h, rgba)


looks = [  # (background, border, mark) per display state: disabled, normal, focused, pressed
    ((70, 70, 78, 230), (110, 110, 120, 255), (130, 130, 140, 255)),
    ((34, 40, 64, 235), (90, 110, 170, 255), (220, 225, 240, 255)),
    ((60, 90, 170, 245), (150, 180, 250, 255), (255, 255, 255, 255)),
    ((30, 50, 120, 250), (200, 210, 255, 255), (255, 240, 160, 255)),
]
for state, (back, border, mark) in enumerate(looks):
    y = state * 22
    fill(0, y, 144, 22, back)
    frame(0, y, 144, 22, border)
    box_y = state * 13
    fill(144, box_y, 12, 13, back)
    frame(144, box_y, 12, 13, border)
    for k in range(5):  # arrow: a small right-pointing triangle
        fill(159 + k, 2 + state * 13 + k, 1, 9 - 2 * k, mark)
    for k in range(9):  # check mark: a diagonal stroke
        fill(170 + k, 1 + state * 13 + (8 - abs(k - 3) if k > 3 else 5 + k // 2), 2, 2, mark)
fill(0, 88, 144, 12, (34, 40, 64, 235))
fill(8, 93, 128, 2, (90, 110, 170, 255))


write_rgba(sys.argv[1], W, H, pixels)
