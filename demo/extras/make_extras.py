#!/usr/bin/env python3
"""Draws the extras' pictures as PNG.

usage: make_extras.py <out folder> <words folder>
  the words folder holds grey coverage maps (made by tools/textpaint) named as in words.txt

common_parts.png, 1024 x 272, RGBA; rectangles (x, y, width, height):
  gallery title plate         (0, 0, 296, 64)      recollection title plate (0, 128, 296, 64)
  room button "gallery"       (464, 0, 153, 35)    lit (464, 40, 153, 35)
  room button "recollection"  (624, 0, 153, 35)    lit (624, 40, 153, 35)
  back button                 (784, 0, 153, 35)    lit (784, 40, 153, 35)
  page button                 (392, 140, 32, 32)   lit (432, 140, 32, 32)
  page digits 1 to 5          (168 | 200 | 232 | 260 | 292, 184, 20, 24), inked from y 192 only:
                              the recollection title plate's rectangle reaches down to y 192
  page bar                    (0, 216, 332, 52)
common_bg.png, 1024 x 1024: the extras' background (drawn 1.25 times as wide).
cg_parts.png, 1024 x 616: thumbnail frame (304, 80, 221, 129), its glow (528, 80, 221, 129),
  category button i normal (208 i, 472, 208, 128) and lit (208 i, 344, 208, 128), i = 0..2.
cg_thumb_<c>.png, 1000 x 226: the thumbnails of category c's page, 200 x 113 each, five to a row.
"""
import colorsys
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import Picture, read_words  # noqa: E402

out, folder = sys.argv[1], sys.argv[2]
words = read_words(folder)

WHITE = (255, 255, 255, 255)
INK = (250, 240, 214, 255)
NAVY = (30, 36, 70, 255)
LIT = (116, 92, 168, 255)
GOLD = (232, 204, 130, 255)
ENTRIES = (10, 10, 2)  # entries of each category's page


def centred(picture, x, y, w, h, word, colour):
    ww, wh, _ = words[word]
    picture.ink(x + (w - ww) // 2, y + (h - wh) // 2, words[word], colour)


def panel(picture, x, y, w, h, body, edge):
    picture.fill(x, y, w, h, edge)
    picture.fill(x + 2, y + 2, w - 4, h - 4, body)


def rgb(h, s, v, a=255):
    return tuple(int(255 * c) for c in colorsys.hsv_to_rgb(h % 1.0, s, v)) + (a,)


# ---- ApxCommon.wag 0: the parts atlas
parts = Picture(1024, 272)
for y, word in ((0, 'plate_cg'), (128, 'plate_rm')):
    parts.gradient(0, y, 296, 64, (44, 40, 86, 235), (20, 22, 48, 235))
    parts.fill(0, y + 60, 296, 4, GOLD)
    centred(parts, 0, y, 296, 60, word, INK)
for x, word in ((464, 'button_cg'), (624, 'button_rm'), (784, 'button_back')):
    for y, body in ((0, NAVY), (40, LIT)):
        panel(parts, x, y, 153, 35, body, GOLD)
        centred(parts, x, y, 153, 35, word, WHITE)
for x, body in ((392, NAVY), (432, LIT)):
    panel(parts, x, 140, 32, 32, body, GOLD)
for i, x in enumerate((168, 200, 232, 260, 292)):
    centred(parts, x, 192, 20, 16, 'digit%d' % (i + 1), WHITE)
parts.gradient(0, 216, 332, 52, (20, 22, 48, 200), (44, 40, 86, 200))
parts.save(os.path.join(out, 'common_parts.png'))

# ---- ApxCommon.wag 1: the background, a dusk sky with soft lights
bg = Picture(1024, 1024)
bg.gradient(0, 0, 1024, 1024, (24, 26, 60, 255), (92, 64, 112, 255))
for k in range(24):
    x, y = (k * 389) % 1000 + 12, (k * 211) % 700 + 10
    bg.disc(x, y, 6 + k % 5 * 4, (255, 236, 200, 40))
bg.save(os.path.join(out, 'common_bg.png'))

# ---- ApxCg.wag 0: the gallery's parts
cg = Picture(1024, 616)
cg.fill(304, 80, 221, 129, (200, 176, 112, 255))   # the frame: a gold border around a dark well
cg.fill(310, 86, 209, 117, (16, 16, 30, 255))
cg.fill(528, 80, 221, 129, (255, 240, 180, 200))   # the glow, added over the focused frame
cg.fill(538, 90, 201, 109, (0, 0, 0, 0))
for i in range(3):
    for y, body in ((472, NAVY), (344, LIT)):
        panel(cg, 208 * i, y, 208, 128, body, GOLD)
        centred(cg, 208 * i, y, 200, 120, 'category%d' % i, WHITE)
cg.save(os.path.join(out, 'cg_parts.png'))

# ---- ApxCgThumb.wag: one miniature scene per entry
for c, count in enumerate(ENTRIES):
    thumbs = Picture(1000, 226)
    for j in range(count):
        x, y = 200 * (j % 5), 113 * (j // 5)
        hue = (c * 10 + j) / 23.0
        thumbs.gradient(x, y, 200, 113, rgb(hue, 0.5, 0.45), rgb(hue + 0.1, 0.4, 0.9))
        thumbs.fill(x, y + 80, 200, 33, rgb(hue, 0.5, 0.25))
        thumbs.disc(x + 40 + 12 * j, y + 34, 12, (250, 244, 222, 255))
    thumbs.save(os.path.join(out, 'cg_thumb_%d.png' % c))
