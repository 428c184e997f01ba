#!/usr/bin/env python3
"""Draws Log.png, the back log's picture (1024 x 1024, RGBA).

Places (x, y, width, height):
  background 640 x 512 at (0, 0), stretched over the whole screen, translucent
  title plate 96 x 32 at (0, 544), with the word "LOG" in block letters
  voice icons 40 x 40 at y 824: available (0), voices off (40), replaying frames (80, 120)
  scroll bar cells 44 x 44, one column per state (normal, hover, pressed, disabled):
    up button at y 880, down button at y 924, thumb at y 968
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402

W = H = 1024
pixels = bytearray(W * H * 4)


def fill(x, y, w, h, rgba):
    row = bytes(rgba) * w
    for j in range(y, y + h):
        o = (j * W + x) * 4
        pixels[o:o + 4 * w] = row


def frame(x, y, w, h, rgba):
    fill(x, y, w, 1, rgba)
    fill(x, y + h - 1, w, 1, rgba)
    fill(x, y, 1, h, rgba)
    fill(x + w - 1, y, 1, h, rgba)


# Background: a dark blue wash, a little lighter towards the top.
for j in range(512):
    shade = 40 - j * 24 // 512
    fill(0, j, 640, 1, (shade // 2, shade // 2, shade + 20, 170))

# Title plate with "LOG".
fill(0, 544, 96, 32, (40, 60, 120, 230))
frame(0, 544, 96, 32, (150, 180, 250, 255))
letters = {
    'L': ["1000", "1000", "1000", "1000", "1111"],
    'O': ["1111", "1001", "1001", "1001", "1111"],
    'G': ["1111", "1000", "1011", "1001", "1111"],
}
for n, ch in enumerate("LOG"):
    for r, bits in enumerate(letters[ch]):
        for c, b in enumerate(bits):
            if b == '1':
                fill(22 + n * 20 + c * 3, 549 + r * 4, 3, 4, (240, 240, 255, 255))

# Voice icons: a speaker with waves; off is grey with a cross; the two replay frames differ.
def speaker(x, color, waves):
    fill(x + 8, 824 + 15, 6, 10, color)
    fill(x + 14, 824 + 10, 5, 20, color)
    for k in range(waves):
        fill(x + 22 + k * 5, 824 + 12 - k * 2, 2, 16 + k * 4, color)


speaker(0, (230, 230, 255, 255), 2)
speaker(40, (110, 110, 120, 255), 0)
for k in range(16):
    fill(40 + 20 + k, 824 + 12 + k, 2, 2, (200, 60, 60, 255))
speaker(80, (255, 220, 120, 255), 1)
speaker(120, (255, 220, 120, 255), 3)

# Scroll bar cells.
looks = [((50, 60, 100, 230), (120, 140, 220, 255)), ((70, 90, 170, 240), (170, 190, 250, 255)),
         ((40, 60, 140, 250), (220, 230, 255, 255)), ((60, 60, 66, 200), (100, 100, 110, 255))]
for state, (back, mark) in enumerate(looks):
    x = state * 44
    for y, arrow in ((880, 'up'), (924, 'down'), (968, None)):
        fill(x, y, 44, 44, back)
        frame(x, y, 44, 44, mark)
        if arrow:
            for k in range(8):
                yy = y + 14 + (k if arrow == 'up' else 7 - k)
                fill(x + 22 - k, yy, 2 * k + 1, 1, mark)

write_rgba(sys.argv[1], W, H, pixels)
