#!/usr/bin/env python3
"""Draws the save screen's picture sheet as PNG (1024 x 1024, RGBA; the sheet is 976 x 952).

usage: make_savescreen.py <out.png> <words folder>
  the words folder holds grey coverage maps (made by tools/textpaint) named as in words.txt

Rectangles (x, y, width, height):
  slot frames          576 x 120: save look at (0, 0), load look at (0, 120); the thumbnail
                       well 167 x 99 at (24, 9), the text area from x 224
  page tabs            40 x 40, page k at (40k, 392), focused at (40k, 432), digits 1..10;
                       "auto" at (400, 392) / (400, 432) and "quick" at (480, 392) / (480, 432), 72 x 40
  current-page marker  40 x 40 at (0, 472), a ring drawn one pixel up and left of its tab
  backdrop             640 x 360 at (0, 512), stretched over the whole screen, translucent
  header bar           800 x 56 at (0, 896), its lower 20 rows clear
  buttons              152 x 40, normal at x 608 and focused at x 760: to save (y 0), to load
                       (y 40), close (y 80), back to title (y 120), quit (y 160)
  page arrows          40 x 40 at x 936: previous (y 0, focused 40), next (y 80, focused 120)
  titles               296 x 56: save at (608, 336), load at (608, 400)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import read_pgm, write_rgba  # noqa: E402

W = H = 1024


class Picture:
    def __init__(self):
        self.pixels = bytearray(W * H * 4)

    def fill(self, x, y, w, h, rgba):
        row = bytes(rgba) * w
        for j in range(y, y + h):
            o = (j * W + x) * 4
            self.pixels[o:o + 4 * w] = row

    def frame(self, x, y, w, h, rgba, width=1):
        for k in range(width):
            self.fill(x + k, y + k, w - 2 * k, 1, rgba)
            self.fill(x + k, y + h - 1 - k, w - 2 * k, 1, rgba)
            self.fill(x + k, y + k, 1, h - 2 * k, rgba)
            self.fill(x + w - 1 - k, y + k, 1, h - 2 * k, rgba)

    def gradient(self, x, y, w, h, top, bottom):
        for j in range(h):
            c = tuple(top[i] + (bottom[i] - top[i]) * j // max(1, h - 1) for i in range(4))
            self.fill(x, y + j, w, 1, c)

    def ink(self, x, y, coverage, rgba):
        """Lays ink of the colour through a coverage map (width, height, bytes) at (x, y)."""
        w, h, grey = coverage
        for j in range(h):
            for i in range(w):
                c = grey[j * w + i]
                if c == 0:
                    continue
                o = ((y + j) * W + x + i) * 4
                a = c * rgba[3] // 255
                for k in range(3):
                    self.pixels[o + k] = (rgba[k] * a + self.pixels[o + k] * (255 - a)) // 255
                self.pixels[o + 3] = max(self.pixels[o + 3], a)

    def word(self, x, y, w, h, coverage, rgba):
        """A word centred in the rectangle."""
        cw, ch, _ = coverage
        self.ink(x + max(0, (w - cw) // 2), y + max(0, (h - ch) // 2), coverage, rgba)

    def save(self, path):
        write_rgba(path, W, H, self.pixels)


out, folder = sys.argv[1], sys.argv[2]
words = {name[:-4]: read_pgm(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith('.pgm')}
pic = Picture()

WHITE = (255, 255, 255, 255)
PALE = (200, 210, 235, 255)
GOLD = (230, 200, 120, 255)

# Slot frames: a panel with a rule, the thumbnail well and a line under the title text.
for y, top, bottom, edge in ((0, (30, 44, 86, 225), (14, 20, 46, 225), (120, 150, 230, 255)),
                             (120, (26, 70, 62, 225), (12, 34, 30, 225), (110, 210, 170, 255))):
    pic.gradient(0, y, 576, 120, top, bottom)
    pic.frame(0, y, 576, 120, edge, 2)
    pic.frame(4, y + 4, 568, 112, (edge[0] // 2, edge[1] // 2, edge[2] // 2, 255))
    pic.fill(23, y + 8, 169, 101, (0, 0, 0, 255))
    pic.frame(22, y + 7, 171, 103, edge)
    pic.fill(224, y + 58, 330, 1, (edge[0], edge[1], edge[2], 160))

# Page tabs, normal and focused, and the auto and quick tabs.
for k in range(12):
    x, w = (40 * k, 40) if k < 10 else (400 + 80 * (k - 10), 72)
    label = words['tab%d' % (k + 1)] if k < 10 else words['tab_auto' if k == 10 else 'tab_quick']
    for y, back, edge, ink in ((392, (28, 36, 70, 235), (110, 130, 200, 255), PALE),
                               (432, (70, 90, 170, 245), (230, 235, 255, 255), WHITE)):
        pic.fill(x, y, w, 40, back)
        pic.frame(x + 1, y + 1, w - 2, 38, edge)
        pic.word(x, y, w, 40, label, ink)

# The current-page marker: a gold ring, open inside.
pic.frame(0, 472, 40, 40, GOLD, 3)

# Backdrop: a dark translucent wash with faint diagonal bands.
for j in range(360):
    shade = 18 + j * 14 // 360
    pic.fill(0, 512 + j, 640, 1, (shade // 2, shade // 2, shade + 16, 200))
for i in range(0, 640, 32):
    for j in range(360):
        x = (i + j) % 640
        o = ((512 + j) * W + x) * 4
        pic.pixels[o:o + 3] = bytes((28, 30, 58))

# Header bar: drawn at (613, 64) behind the page tabs; its lower rows, which reach over the
# top of the slots, are left clear.
pic.gradient(0, 896, 800, 34, (60, 70, 120, 220), (20, 24, 50, 220))
pic.fill(0, 896, 800, 2, GOLD)
pic.fill(0, 930, 800, 2, GOLD)

# Buttons: normal and focused looks.
for y, name in ((0, 'to_save'), (40, 'to_load'), (80, 'close'), (120, 'title'), (160, 'quit')):
    for x, back, edge, ink in ((608, (30, 38, 76, 235), (120, 140, 210, 255), PALE),
                               (760, (80, 100, 190, 250), (240, 240, 255, 255), WHITE)):
        pic.fill(x, y, 152, 40, back)
        pic.frame(x + 1, y + 1, 150, 38, edge)
        pic.word(x, y, 152, 40, words[name], ink)

# Page arrows: triangles pointing left (previous) and right (next).
for y, right in ((0, False), (40, False), (80, True), (120, True)):
    focused = y in (40, 120)
    pic.fill(936, y, 40, 40, (80, 100, 190, 250) if focused else (30, 38, 76, 235))
    pic.frame(936, y, 40, 40, WHITE if focused else (120, 140, 210, 255))
    for k in range(10):
        x = 936 + (12 + k if right else 27 - k)
        pic.fill(x, y + 10 + k, 1, 20 - 2 * k, WHITE if focused else PALE)

# Titles.
for y, name in ((336, 'save'), (400, 'load')):
    pic.gradient(608, y, 296, 56, (50, 60, 110, 230), (20, 24, 56, 230))
    pic.fill(608, y + 52, 296, 3, GOLD)
    pic.word(608, y, 296, 52, words[name], WHITE)

pic.save(out)
