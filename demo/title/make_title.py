#!/usr/bin/env python3
"""Draws the title sheet and the logo as PNG.

usage: make_title.py <TitleParts.png> <logo.png> <words folder>
  the words folder holds grey coverage maps (made by tools/textpaint) named as in words.txt

TitleParts.png, 1280 x 1024, RGBA; rectangles (x, y, width, height):
  background           (0, 0, 1280, 720): a night sky over a misty town, the title at the right
  entry i normal       (0, 736 + 48 i, 303, 45), i = 0..4: new game, load, gallery,
                       recollection room, quit
  entry i highlighted  (312, 736 + 48 i, 303, 45)
logo.png, 518 x 108, RGBA, drawn on white: a ringed mark and the name.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from picture import write_rgba  # noqa: E402


class Picture:
    def __init__(self, w, h, rgba=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.pixels = bytearray(bytes(rgba) * (w * h))

    def fill(self, x, y, w, h, rgba):
        x0, x1 = max(0, x), min(self.w, x + w)
        if x1 <= x0:
            return
        row = bytes(rgba) * (x1 - x0)
        for j in range(max(0, y), min(self.h, y + h)):
            o = (j * self.w + x0) * 4
            self.pixels[o:o + len(row)] = row

    def gradient(self, x, y, w, h, top, bottom):
        for j in range(h):
            c = tuple(top[i] + (bottom[i] - top[i]) * j // max(1, h - 1) for i in range(4))
            self.fill(x, y + j, w, 1, c)

    def blend(self, x, y, rgba, a):
        if not (0 <= x < self.w and 0 <= y < self.h) or a <= 0:
            return
        o = (y * self.w + x) * 4
        a = min(255, a)
        for k in range(3):
            self.pixels[o + k] = (rgba[k] * a + self.pixels[o + k] * (255 - a)) // 255
        self.pixels[o + 3] = max(self.pixels[o + 3], a)

    def disc(self, cx, cy, r, rgba, soft=1.5):
        """A filled circle with a soft edge; rgba[3] is its opacity."""
        for j in range(int(cy - r - 2), int(cy + r + 3)):
            dy = j - cy
            if abs(dy) > r + 2:
                continue
            span = math.sqrt(max(0.0, (r + 2) ** 2 - dy * dy))
            for i in range(int(cx - span), int(cx + span) + 1):
                d = math.hypot(i - cx, dy)
                cover = min(1.0, max(0.0, (r - d) / soft + 0.5))
                self.blend(i, j, rgba, int(cover * rgba[3]))

    def ring(self, cx, cy, r, width, rgba):
        for j in range(int(cy - r - 2), int(cy + r + 3)):
            for i in range(int(cx - r - 2), int(cx + r + 3)):
                d = abs(math.hypot(i - cx, j - cy) - r)
                cover = min(1.0, max(0.0, width / 2 - d + 0.5))
                self.blend(i, j, rgba, int(cover * rgba[3]))

    def ink(self, x, y, coverage, rgba):
        w, h, grey = coverage
        for j in range(h):
            for i in range(w):
                c = grey[j * w + i]
                if c:
                    self.blend(x + i, y + j, rgba, c * rgba[3] // 255)

    def save(self, path):
        write_rgba(path, self.w, self.h, self.pixels)


def read_pgm(path):
    with open(path, 'rb') as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b'\n', 3)
    w, h = (int(v) for v in size.split())
    if magic != b'P5' or depth != b'255' or len(pixels) < w * h:
        raise SystemExit('not a grey map: ' + path)
    return w, h, pixels[:w * h]


sheet_path, logo_path, folder = sys.argv[1], sys.argv[2], sys.argv[3]
words = {name[:-4]: read_pgm(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith('.pgm')}

WHITE = (255, 255, 255, 255)
GOLD = (232, 204, 130, 255)
PALE = (214, 222, 244, 255)

sheet = Picture(1280, 1024)

# The sky: deep blue at the top to a dusky violet at the horizon, then the misty town.
sheet.gradient(0, 0, 1280, 470, (10, 16, 44, 255), (74, 58, 110, 255))
sheet.gradient(0, 470, 1280, 250, (74, 58, 110, 255), (30, 30, 58, 255))
sheet.disc(1010, 150, 70, (250, 244, 222, 255))   # the moon
sheet.disc(980, 136, 60, (22, 26, 62, 235))       # its shadowed side
for k, (x, y) in enumerate(((120, 60), (260, 140), (430, 40), (610, 110), (760, 70), (880, 240), (1180, 90),
                            (1220, 300), (330, 260), (560, 200), (700, 30), (1120, 200))):
    sheet.disc(x, y, 1.6 + (k % 3) * 0.6, (255, 255, 240, 220))
# Roofs and towers of the town against the horizon, darker towards the front.
for base, shade, seed in ((520, (40, 38, 72, 255), 3), (570, (26, 26, 52, 255), 7)):
    x = 0
    while x < 1280:
        w = 40 + (x * seed) % 70
        h = 30 + (x * (seed + 4)) % 90
        sheet.fill(x, base - h, w, 720 - base + h, shade)
        if (x // 40 + seed) % 4 == 0:
            sheet.fill(x + w // 2 - 6, base - h - 50, 12, 50, shade)
        for wy in range(base - h + 12, 700, 26):
            for wx in range(x + 8, x + w - 8, 18):
                if (wx * 7 + wy * 3 + seed) % 5 == 0:
                    sheet.fill(wx, wy, 6, 9, (250, 210, 120, 200))
        x += w
# Mist over the town.
sheet.gradient(0, 560, 1280, 160, (28, 28, 56, 255), (60, 60, 96, 255))
# The menu's plate: a dark translucent panel behind the entries.
for j in range(282, 618):
    for i in range(160, 530):
        sheet.blend(i, j, (8, 10, 28), 150)
sheet.fill(160, 280, 370, 2, GOLD)
sheet.fill(160, 618, 370, 2, GOLD)
# The title at the right with a rule and the subtitle.
sheet.ink(770, 310, words["title"], GOLD)
sheet.fill(760, 410, 420, 2, GOLD)
sheet.ink(860, 424, words["subtitle"], PALE)

# The entries: normal plates and highlighted ones.
for i in range(5):
    y = 736 + 48 * i
    for x, top, bottom, edge, ink in ((0, (30, 36, 76, 230), (16, 18, 44, 230), (110, 124, 190, 255), PALE),
                                      (312, (120, 96, 40, 245), (70, 52, 20, 245), GOLD, WHITE)):
        sheet.gradient(x, y, 303, 45, top, bottom)
        sheet.fill(x, y, 303, 1, edge)
        sheet.fill(x, y + 44, 303, 1, edge)
        sheet.fill(x, y, 6, 45, edge)
        word = words['entry%d' % i]
        sheet.ink(x + 28, y + (45 - word[1]) // 2, word, ink)
sheet.save(sheet_path)

# The logo: a ringed mark and the name, on the white the logo part draws.
logo = Picture(518, 108)
logo.disc(54, 54, 44, (28, 40, 96, 255))
logo.ring(54, 54, 36, 3, GOLD)
logo.disc(54, 54, 14, GOLD)
logo.ink(118, 8, words['logo'], (28, 40, 96, 255))
logo.fill(120, 80, 380, 2, GOLD)
logo.ink(122, 84, words['logo_sub'], (90, 96, 130, 255))
logo.save(logo_path)
