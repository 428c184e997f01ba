#!/usr/bin/env python3
"""Draws the demo field map's pictures as PNG files: the background, the place chips, the atlas
(bottom bar) and the event faces. Simple shapes only, made for this project.

usage: make_map.py <output folder>
Writes bg.png (1280 x 720), chip_gate.png, chip_library.png, chip_garden.png (160 x 120, with
alpha), atlas.png (1280 x 720: the bar at the top left, the rest clear for the face cells) and
face_0.png .. face_2.png (160 x 160, with alpha).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "face"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from make_faces import face  # noqa: E402
from picture import write_png  # noqa: E402

# The places of the demo map: chip name, chip rectangle on the background, chip colour.
PLACES = [
    ("chip_gate", (160, 420, 160, 120), (200, 120, 60)),
    ("chip_library", (560, 200, 160, 120), (70, 110, 190)),
    ("chip_garden", (940, 380, 160, 120), (70, 160, 80)),
]


def background():
    w, h = 1280, 720
    rows = []
    for y in range(h):
        row = bytearray(w * 4)
        for x in range(w):
            # A green field with a sandy road between the places, darker towards the bottom.
            shade = 200 - y * 80 // h
            c = (90 * shade // 200, 150 * shade // 200, 90 * shade // 200)
            if abs((y - 400) - (x - 640) * 0.18) < 14 or abs(x - 640) < 12 and y < 400:
                c = (210, 190, 140)
            for _, (cx, cy, cw, ch), colour in PLACES:
                if cx <= x < cx + cw and cy <= y < cy + ch:
                    c = tuple(v // 2 + 40 for v in colour)  # the place at rest, under its chip
            row[x * 4:x * 4 + 4] = bytes((c[0], c[1], c[2], 255))
        rows.append(bytes(row))
    return w, h, rows


def chip(colour):
    w, h = 160, 120
    rows = []
    for y in range(h):
        row = bytearray(w * 4)
        for x in range(w):
            edge = x < 6 or y < 6 or x >= w - 6 or y >= h - 6
            c = (250, 250, 230) if edge else colour
            # A roof over a house front, the place's sign.
            if abs(x - 80) < (y - 20) and 20 <= y < 60:
                c = tuple(min(255, v + 60) for v in colour)
            row[x * 4:x * 4 + 4] = bytes((c[0], c[1], c[2], 255))
        rows.append(bytes(row))
    return w, h, rows


def atlas():
    """The bottom bar's three parts at (1, 1): left cap 10, middle 8, right cap 16 at x = 30."""
    w, h = 1280, 720
    rows = []
    for y in range(h):
        row = bytearray(w * 4)
        if 1 <= y < 45:
            for x in list(range(1, 19)) + list(range(30, 46)):
                a = 200 if 4 <= y < 42 else 255
                row[x * 4:x * 4 + 4] = bytes((20, 30, 60, a))
        rows.append(bytes(row))
    return w, h, rows


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "bg.png"), *background())
    for name, _, colour in PLACES:
        write_png(os.path.join(out, name + ".png"), *chip(colour))
    write_png(os.path.join(out, "atlas.png"), *atlas())
    looks = [((90, 50, 30), (250, 220, 200), (40, 60, 140), True),
             ((30, 30, 40), (240, 210, 190), (120, 40, 50), False),
             ((150, 90, 40), (245, 215, 195), (40, 110, 60), True)]
    for i, look in enumerate(looks):
        w, h, rows = face(*look)
        write_png(os.path.join(out, "face_%d.png" % i), w, h, rows)


if __name__ == "__main__":
    main()
