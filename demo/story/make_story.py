#!/usr/bin/env python3
"""Draws the pictures of the demo story's own places and people as PNG files.

usage: make_story.py <output folder>
Writes
  bg_sky.png, bg_library.png, bg_street.png, bg_lantern.png  backgrounds, 1280 x 720, opaque
  bu_minato.png                                              a character picture, 400 x 600, with alpha
  face_minato.png                                            his face picture, 160 x 160, with alpha
Simple shapes only, made for this project; the same input always gives the same pixels.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import Canvas, mix  # noqa: E402

W, H = 1280, 720


def clouds(canvas, rng, count, y_range, colour, alpha):
    for _ in range(count):
        cx, cy = rng.randrange(-100, W + 100), rng.randrange(*y_range)
        for _ in range(6):
            canvas.ellipse(cx + rng.randrange(-90, 90), cy + rng.randrange(-18, 18), rng.randrange(50, 110),
                           rng.randrange(18, 34), colour, alpha)


def sky():
    """A wide morning sky: a deep blue top, a pale horizon, the sun and drifting clouds."""
    c = Canvas(W, H)
    c.vertical_gradient(0, H, (38, 92, 178), (214, 232, 246))
    c.glow(980, 170, 260, (255, 246, 214), 200)
    c.ellipse(980, 170, 46, 46, (255, 252, 236))
    clouds(c, random.Random(7), 9, (120, 600), (255, 255, 255), 150)
    # Far roofs of the town along the bottom edge.
    rng = random.Random(3)
    x = 0
    while x < W:
        w, h = rng.randrange(50, 120), rng.randrange(30, 90)
        c.rect(x, H - h, x + w, H, (70, 96, 128))
        c.polygon([(x - 6, H - h), (x + w // 2, H - h - 28), (x + w + 6, H - h)], (92, 70, 80))
        x += w + rng.randrange(4, 20)
    return c


def library():
    """A quiet library room: wooden shelves of coloured spines, a tall window in the evening light."""
    c = Canvas(W, H)
    c.vertical_gradient(0, 560, (92, 66, 52), (140, 104, 78))
    c.vertical_gradient(560, H, (110, 74, 48), (62, 40, 28))
    for y in range(572, H, 36):  # floor boards
        c.rect(0, y, W, y + 2, (54, 34, 22))
    # The window with its frame and the light falling from it.
    c.rect(540, 70, 740, 430, (58, 38, 28))
    for y in range(84, 418):
        col = mix((250, 180, 110), (255, 226, 170), (y - 84) / 334)
        c.rect(554, y, 726, y + 1, col)
    c.rect(634, 84, 646, 418, (58, 38, 28))
    c.rect(554, 240, 726, 250, (58, 38, 28))
    c.polygon([(554, 430), (726, 430), (900, H), (380, H)], (255, 220, 160), 50)
    rng = random.Random(11)
    spines = [(150, 50, 50), (50, 80, 140), (60, 120, 70), (180, 150, 70), (110, 60, 120), (200, 190, 170)]
    for x0, x1 in ((40, 500), (780, 1240)):
        c.rect(x0 - 14, 40, x1 + 14, 560, (72, 46, 30))
        for shelf in range(5):
            y_bottom = 130 + shelf * 104
            c.rect(x0 - 14, y_bottom, x1 + 14, y_bottom + 12, (96, 62, 40))
            x = x0
            while x < x1 - 12:
                w, h = rng.randrange(12, 26), rng.randrange(58, 86)
                col = rng.choice(spines)
                c.rect(x, y_bottom - h, x + w, y_bottom, col)
                c.rect(x, y_bottom - h + 10, x + w, y_bottom - h + 14, mix(col, (255, 230, 160), 0.5))
                x += w + 2
    c.glow(640, 250, 420, (255, 200, 130), 70)
    return c


def street(lanterns_lit):
    """A street at night: stars, rows of houses with lit windows, a road and its lanterns."""
    c = Canvas(W, H)
    c.vertical_gradient(0, H, (10, 14, 40), (40, 36, 70))
    rng = random.Random(5)
    for _ in range(160):
        x, y = rng.randrange(W), rng.randrange(330)
        c.put(x, y, (255, 255, 230), rng.randrange(120, 255))
    c.ellipse(200, 110, 40, 40, (250, 246, 210))
    c.ellipse(218, 100, 36, 36, (14, 18, 46))  # a crescent
    # Houses on both sides of the road, smaller towards the vanishing point at (640, 420).
    for side in (-1, 1):
        x = 640 + side * 80
        scale = 0.35
        while 0 <= x <= W:
            w, h = int(150 * scale), int(260 * scale)
            x0 = x if side > 0 else x - w
            base = int(420 + 300 * (scale - 0.35))
            c.rect(x0, base - h, x0 + w, base, (26, 26, 44))
            c.polygon([(x0 - 6 * scale, base - h), (x0 + w / 2, base - h - 60 * scale), (x0 + w + 6 * scale, base - h)],
                      (34, 30, 52))
            for wy in range(base - h + int(30 * scale), base - int(30 * scale), int(60 * scale) or 1):
                for wx in (x0 + int(25 * scale), x0 + w - int(55 * scale)):
                    if rng.random() < 0.6:
                        c.rect(wx, wy, wx + int(30 * scale), wy + int(34 * scale), (255, 206, 120))
            x += side * (w + int(10 * scale))
            scale *= 1.35
    c.polygon([(600, 420), (680, 420), (1180, H), (100, H)], (48, 44, 58))
    c.polygon([(636, 430), (644, 430), (660, H), (620, H)], (90, 84, 90))
    for i, t in enumerate((0.15, 0.35, 0.6, 0.95)):
        for side in (-1, 1):
            x = 640 + side * (60 + 520 * t)
            y_top = 420 - 40 * t - 20
            y_foot = 420 + 300 * t
            c.rect(int(x - 2 - 3 * t), int(y_top), int(x + 2 + 3 * t), int(y_foot), (20, 18, 24))
            lamp = (255, 190, 90) if lanterns_lit else (120, 100, 80)
            if lanterns_lit:
                c.glow(x, y_top, 40 + 110 * t, (255, 170, 80), 160)
            c.ellipse(x, y_top, 8 + 16 * t, 10 + 20 * t, lamp)
    if lanterns_lit:
        # The lantern of the story: a star-shaped light rising above the road.
        c.glow(640, 200, 220, (255, 230, 150), 210)
        star = [(640 + (60 if k % 2 == 0 else 24) * math.sin(k * math.pi / 5),
                 200 - (60 if k % 2 == 0 else 24) * math.cos(k * math.pi / 5)) for k in range(10)]
        c.polygon(star, (255, 248, 210))
    return c


def minato(width=400, height=600):
    """The librarian: a tall silhouette in a long green coat with a scarf and grey hair."""
    c = Canvas(width, height)
    coat, scarf, hair, skin = (46, 110, 90), (200, 180, 90), (150, 156, 164), (236, 214, 196)
    c.polygon([(200 - 100, 330), (200 + 100, 330), (200 + 170, height), (200 - 170, height)], coat)
    c.rect(196, 360, 204, height, (30, 80, 64))  # the coat's seam
    c.rect(168, 272, 232, 344, skin)
    c.polygon([(120, 316), (280, 316), (262, 352), (138, 352)], scarf)
    c.rect(230, 340, 262, 460, scarf)
    c.ellipse(200, 170, 112, 128, hair)
    c.ellipse(200, 196, 84, 104, skin)
    for ex in (166, 234):  # glasses
        c.ellipse(ex, 184, 24, 18, (40, 40, 50))
        c.ellipse(ex, 184, 19, 13, (220, 232, 240))
        c.ellipse(ex, 186, 6, 6, (40, 40, 60))
    c.rect(190, 182, 210, 186, (40, 40, 50))
    c.rect(184, 250, 216, 254, (160, 90, 90))
    c.polygon([(100, 150), (300, 150), (290, 96), (200, 56), (110, 96)], hair)
    return c


def minato_face():
    big = minato()
    face = Canvas(160, 160)
    # Head and shoulders, scaled down from the character picture (200 x 200 around the head).
    for y in range(160):
        for x in range(160):
            sx, sy = 100 + x * 200 // 160, 70 + y * 200 // 160
            i = (sy * big.width + sx) * 4
            a = big.pixels[i + 3]
            if a:
                face.put(x, y, tuple(big.pixels[i:i + 3]), a)
    return face


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sky().save(os.path.join(out, "bg_sky.png"), alpha=False)
    library().save(os.path.join(out, "bg_library.png"), alpha=False)
    street(False).save(os.path.join(out, "bg_street.png"), alpha=False)
    street(True).save(os.path.join(out, "bg_lantern.png"), alpha=False)
    minato().save(os.path.join(out, "bu_minato.png"))
    minato_face().save(os.path.join(out, "face_minato.png"))


if __name__ == "__main__":
    main()
