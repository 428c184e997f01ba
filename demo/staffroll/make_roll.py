#!/usr/bin/env python3
"""Draws the staff roll's pictures as PNG.

usage: make_roll.py <out folder> <words folder>
  roll_0.png .. roll_26.png  640 x 360 scenes: a sky gradient of its own hue, hills and a moon
  roll_27.png                400 x 400: headings h0..h9 centred in cells (0, 40 i, 400, 36)
  roll_28.png, roll_29.png   400 x 240: names n0..n5 and n6..n10 right-aligned in the cells
"""
import colorsys
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import read_pgm, write_rgba as save_png  # noqa: E402


def scene(n):
    w, h = 640, 360
    px = bytearray(w * h * 4)
    hue = n / 27.0
    top = colorsys.hsv_to_rgb(hue, 0.6, 0.35)
    low = colorsys.hsv_to_rgb((hue + 0.08) % 1.0, 0.45, 0.85)
    moon_x, moon_y = 80 + (n * 97) % 480, 60 + (n * 31) % 80
    hill = 250 + int(40 * math.sin(n))
    ridge = [hill + 30 * math.sin(x / 70.0 + n) + 12 * math.sin(x / 23.0 + 2 * n) for x in range(w)]
    for y in range(h):
        t = y / (h - 1)
        sky = tuple(int(255 * (top[k] + (low[k] - top[k]) * t)) for k in range(3))
        sky_px = bytes((sky[0], sky[1], sky[2], 255))
        ground_px = bytes((sky[0] // 4, sky[1] // 4, sky[2] // 4, 255))
        row = bytearray()
        for x in range(w):
            if y > ridge[x]:
                row += ground_px
            elif (x - moon_x) ** 2 + (y - moon_y) ** 2 < 22 * 22:
                row += b'\xf5\xf0\xd7\xff'
            else:
                row += sky_px
        px[y * w * 4:(y + 1) * w * 4] = row
    return w, h, px


def sheet(words, names, rows, align):
    w, h = 400, 40 * rows
    px = bytearray(w * h * 4)
    for i, name in enumerate(names):
        gw, gh, grey = words[name]
        gw = min(gw, w)
        x0 = (w - gw) // 2 if align == 'centre' else w - gw
        y0 = 40 * i + max(0, (36 - gh) // 2)
        for j in range(min(gh, 36)):
            for k in range(gw):
                c = grey[j * words[name][0] + k]
                if c:
                    o = ((y0 + j) * w + x0 + k) * 4
                    px[o:o + 4] = bytes((255, 255, 255, c))
    return w, h, px


out, folder = sys.argv[1], sys.argv[2]
words = {name[:-4]: read_pgm(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith('.pgm')}
for n in range(27):
    save_png(os.path.join(out, 'roll_%d.png' % n), *scene(n))
save_png(os.path.join(out, 'roll_27.png'), *sheet(words, ['h%d' % i for i in range(10)], 10, 'centre'))
save_png(os.path.join(out, 'roll_28.png'), *sheet(words, ['n%d' % i for i in range(6)], 6, 'right'))
save_png(os.path.join(out, 'roll_29.png'), *sheet(words, ['n%d' % i for i in range(6, 11)], 6, 'right'))
