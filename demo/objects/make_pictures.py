#!/usr/bin/env python3
"""Draws the demo's backgrounds and character pictures as PNG files.

usage: make_pictures.py <output folder>
Writes bg_0.png, bg_1.png (1280 x 720, opaque) and bu_0.png, bu_1.png (400 x 600, with
alpha); bg_blank.png (8 x 8, black) for the unused background numbers, and cg_87.png to
cg_102.png (1280 x 720, opaque): the gallery's first entry, the scene of its thumbnail in
sixteen variations, the moon a step further across the sky in each. Simple shapes only, made
for this project.
"""
import colorsys
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import Picture, write_png  # noqa: E402

GALLERY_FIRST, GALLERY_LAST = 87, 102


def lerp(a, b, t):
    return int(a + (b - a) * t)


def background(top, bottom, ground, hills, seed):
    """A sky gradient over rolling hills and a ground band."""
    width, height = 1280, 720
    horizon = [int(470 + 40 * math.sin((x + seed * 97) / 140.0) + 18 * math.sin((x + seed * 31) / 47.0))
               for x in range(width)]
    rows = []
    for y in range(height):
        t = y / (height - 1)
        sky = bytes((lerp(top[0], bottom[0], t), lerp(top[1], bottom[1], t), lerp(top[2], bottom[2], t)))
        row = bytearray(sky * width)
        if y >= 430:
            for x in range(width):
                if y >= horizon[x]:
                    shade = min(1.0, (y - horizon[x]) / 250.0)
                    c = hills if y < 600 else ground
                    row[x * 3:x * 3 + 3] = bytes((lerp(c[0], c[0] // 2, shade), lerp(c[1], c[1] // 2, shade),
                                                  lerp(c[2], c[2] // 2, shade)))
        rows.append(bytes(row))
    return width, height, rows


def character(body, hair, skin):
    """A bust-up silhouette: hair, a face and shoulders on a transparent ground."""
    width, height = 400, 600
    rows = []
    for y in range(height):
        row = bytearray(width * 4)
        for x in range(width):
            c = None
            dx, dy = x - 200, y - 190
            # shoulders and body: a rounded trapezoid from y 330 down
            if y >= 330:
                half = 90 + (y - 330) * 0.45
                if abs(dx) <= half:
                    c = body
            # neck
            if 280 <= y < 340 and abs(dx) <= 32:
                c = skin
            # hair behind the face
            if (dx * dx) / (118.0 * 118.0) + ((y - 175) ** 2) / (135.0 * 135.0) <= 1.0 and y < 300:
                c = hair
            # face
            if (dx * dx) / (88.0 * 88.0) + (dy * dy) / (108.0 * 108.0) <= 1.0:
                c = skin
                if 160 <= y <= 176 and (abs(dx - 34) <= 9 or abs(dx + 34) <= 9):
                    c = (40, 40, 60)
            # fringe
            if 70 <= y < 130 and (dx * dx) / (100.0 * 100.0) + ((y - 150) ** 2) / (90.0 * 90.0) <= 1.0:
                c = hair
            if c:
                row[x * 4:x * 4 + 4] = bytes((c[0], c[1], c[2], 255))
        rows.append(bytes(row))
    return width, height, rows


def rgb(h, s, v):
    return tuple(int(255 * c) for c in colorsys.hsv_to_rgb(h % 1.0, s, v)) + (255,)


def gallery_picture(variation):
    """The gallery's first thumbnail at screen size: a sky, the ground band and the moon."""
    pic = Picture(1280, 720)
    pic.gradient(0, 0, 1280, 720, rgb(0.0, 0.5, 0.45), rgb(0.1, 0.4, 0.9))
    pic.fill(0, 510, 1280, 210, rgb(0.0, 0.5, 0.25))
    pic.disc(180 + 60 * variation, 200, 70, (250, 244, 222, 255))
    for k in range(variation + 1):
        pic.disc(40 + 36 * k, 680, 10, (255, 255, 255, 255))
    return pic


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    w, h, rows = background((70, 120, 200), (200, 225, 245), (90, 140, 70), (110, 170, 90), 0)
    write_png(os.path.join(out, "bg_0.png"), w, h, rows, False)
    w, h, rows = background((40, 30, 80), (230, 130, 90), (70, 60, 50), (100, 80, 70), 1)
    write_png(os.path.join(out, "bg_1.png"), w, h, rows, False)
    w, h, rows = character((60, 70, 150), (90, 50, 30), (250, 220, 200))
    write_png(os.path.join(out, "bu_0.png"), w, h, rows, True)
    w, h, rows = character((150, 50, 60), (30, 30, 40), (240, 210, 190))
    write_png(os.path.join(out, "bu_1.png"), w, h, rows, True)
    Picture(8, 8, (0, 0, 0, 255)).save(os.path.join(out, "bg_blank.png"))
    for picture in range(GALLERY_FIRST, GALLERY_LAST + 1):
        gallery_picture(picture - GALLERY_FIRST).save(os.path.join(out, "cg_%d.png" % picture))


if __name__ == "__main__":
    main()
