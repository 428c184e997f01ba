#!/usr/bin/env python3
"""Draws the demo's face pictures (the small portraits beside the message text) as PNG files.

usage: make_faces.py <output folder>
Writes face_0.png and face_1.png (160 x 160, with alpha): simple shapes only, made for this
project.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_png  # noqa: E402


def face(hair, skin, eyes, smile):
    """A head and shoulders on a transparent ground, centred on the bottom edge."""
    size = 160
    rows = []
    for y in range(size):
        row = bytearray(size * 4)
        for x in range(size):
            c = None
            dx, dy = x - 80, y - 72
            if y >= 134 and abs(dx) <= 30 + (y - 134) * 1.4:
                c = hair if y < 140 else (eyes[0] // 2 + 60, eyes[1] // 2 + 60, eyes[2] // 2 + 80)
            if (dx * dx) / (58.0 * 58.0) + ((y - 64) ** 2) / (62.0 * 62.0) <= 1.0 and y < 110:
                c = hair
            if (dx * dx) / (46.0 * 46.0) + (dy * dy) / (54.0 * 54.0) <= 1.0:
                c = skin
                if 66 <= y <= 76 and (abs(dx - 18) <= 6 or abs(dx + 18) <= 6):
                    c = eyes
                mouth = 104 - dx * dx // 30 if smile else 99 + dx * dx // 40
                if abs(dx) <= 12 and abs(y - mouth) <= 1:
                    c = (170, 60, 70)
            if 18 <= y < 48 and (dx * dx) / (50.0 * 50.0) + ((y - 60) ** 2) / (42.0 * 42.0) <= 1.0:
                c = hair
            if c:
                row[x * 4:x * 4 + 4] = bytes((c[0], c[1], c[2], 255))
        rows.append(bytes(row))
    return size, size, rows


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    w, h, rows = face((90, 50, 30), (250, 220, 200), (40, 60, 140), True)
    write_png(os.path.join(out, "face_0.png"), w, h, rows)
    w, h, rows = face((30, 30, 40), (240, 210, 190), (120, 40, 50), False)
    write_png(os.path.join(out, "face_1.png"), w, h, rows)


if __name__ == "__main__":
    main()
