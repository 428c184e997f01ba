#!/usr/bin/env python3
"""Draws ControlGuide.png (512 x 512, RGBA), the pictures of the control guide line.

Key caps, 13 pixels high, in the top part of the picture; their places are the key icon
table of the program (written as C++ by --table). Row labels from (248, 334) downward,
20 pixels each: "NEXT", "SKIP", "AUTO", "LOG", "MENU", "BACK", each 64 x 16.

  make_controlguide.py <out.png>          the picture
  make_controlguide.py --table <out.inc>  the icon table for the program
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import write_rgba  # noqa: E402

W = H = 512
pixels = bytearray(W * H * 4)

# 3 x 5 glyphs, rows top to bottom.
FONT = {
    '0': "111101101101111", '1': "010110010010111", '2': "111001111100111", '3': "111001111001111",
    '4': "101101111001001", '5': "111100111001111", '6': "111100111101111", '7': "111001010010010",
    '8': "111101111101111", '9': "111101111001111",
    'A': "010101111101101", 'B': "110101110101110", 'C': "011100100100011", 'D': "110101101101110",
    'E': "111100110100111", 'F': "111100110100100", 'G': "011100101101011", 'H': "101101111101101",
    'I': "111010010010111", 'J': "001001001101010", 'K': "101101110101101", 'L': "100100100100111",
    'M': "101111111101101", 'N': "110101101101101", 'O': "010101101101010", 'P': "110101110100100",
    'Q': "010101101110011", 'R': "110101110101101", 'S': "011100010001110", 'T': "111010010010010",
    'U': "101101101101111", 'V': "101101101101010", 'W': "101101111111101", 'X': "101101010101101",
    'Y': "101101010010010", 'Z': "111001010100111",
    ';': "000010000010100", '=': "000111000111000", ',': "000000000010100", '-': "000000111000000",
    '.': "000000000000010", '/': "001001010100100", '`': "100010000000000", '[': "110100100100110",
    '\\': "100100010001001", ']': "011001001001011", "'": "010010000000000", '*': "000101010101000",
    '+': "000010111010000", '<': "001010100010001", '>': "100010001010100", '^': "010101000000000",
    'v': "000000101101010",
}

DIGITS = [(48 + i, str(i)) for i in range(10)]
LETTERS = [(65 + i, chr(65 + i)) for i in range(26)]
OTHERS = [(8, "BS"), (9, "TAB"), (13, "ENTER"), (16, "SHIFT"), (17, "CTRL"), (19, "PAUSE"), (27, "ESC"),
          (28, "CONV"), (29, "NCNV"), (32, "SPACE"), (33, "PGUP"), (34, "PGDN"), (35, "END"), (36, "HOME"),
          (39, ">"), (37, "<"), (38, "^"), (40, "v"), (45, "INS"), (46, "DEL"), (47, "HELP"), (93, "APPS")]
PAD = [(96 + i, "N" + str(i)) for i in range(10)] + [(106, "N*"), (107, "N+"), (109, "N-"), (110, "N."),
                                                     (111, "N/")]
FKEYS = [(112 + i, "F" + str(i + 1)) for i in range(24)]
REST = [(145, "SCRL"), (186, ";"), (187, "="), (188, ","), (189, "-"), (190, "."), (191, "/"), (192, "`"),
        (219, "["), (220, "\\"), (221, "]"), (222, "'"), (226, "\\")]
KEYS = DIGITS + LETTERS + OTHERS + PAD + FKEYS + REST
assert len(KEYS) == 110

# Places of a few keys are fixed; the others are packed in rows from y 30.
FIXED = {48: (14, 10, 14), 65: (44, 10, 15), 112: (77, 10, 21), 13: (120, 266, 47)}
LABELS = ["NEXT", "SKIP", "AUTO", "LOG", "MENU", "BACK"]


def text_width(text, scale):
    return (len(text) * 4 - 1) * scale


def layout():
    rows = []
    x, y = 0, 30
    for code, name in KEYS:
        if code in FIXED:
            fx, fy, fw = FIXED[code]
            rows.append((code, name, fx, fy, fw))
            continue
        if 48 <= code <= 57:
            w = 14
        elif 65 <= code <= 90:
            w = 15
        elif 112 <= code <= 135:
            w = 21
        else:
            w = max(15, text_width(name, 1) + 8)
        if x + w > W:
            x, y = 0, y + 20
        rows.append((code, name, x, y, w))
        x += w + 2
    return rows


def fill(x, y, w, h, rgba):
    row = bytes(rgba) * w
    for j in range(y, y + h):
        o = (j * W + x) * 4
        pixels[o:o + 4 * w] = row


def text(x, y, s, scale, rgba):
    for n, ch in enumerate(s):
        bits = FONT[ch]
        for r in range(5):
            for c in range(3):
                if bits[r * 3 + c] == '1':
                    fill(x + (n * 4 + c) * scale, y + r * scale, scale, scale, rgba)


def cap(x, y, w, name):
    fill(x, y, w, 13, (235, 235, 240, 255))
    fill(x + 1, y + 1, w - 2, 11, (60, 64, 84, 255))
    fill(x + 1, y + 11, w - 2, 1, (30, 30, 40, 255))
    tw = text_width(name, 1)
    text(x + (w - tw) // 2, y + 4, name, 1, (255, 255, 255, 255))


def write_png(path):
    write_rgba(path, W, H, pixels)


def write_table(path):
    with open(path, "w") as f:
        f.write("// Made by demo/system/make_controlguide.py --table from the same layout as the picture.\n")
        f.write("// {key code, {offset x, offset y, advance, source x, source y, width, height}, second piece}\n")
        for code, name, x, y, w in layout():
            f.write("{%d, {{0, -12, %d, %d, %d, %d, 13}, {0, 0, 0, 0, 0, 0, 0}}},\n" % (code, w, x, y, w))


if __name__ == "__main__":
    if sys.argv[1] == "--table":
        write_table(sys.argv[2])
        sys.exit(0)
    for code, name, x, y, w in layout():
        cap(x, y, w, name)
    for i, label in enumerate(LABELS):
        fill(248, 334 + i * 20, 64, 16, (0, 0, 0, 140))
        text(250, 334 + i * 20 + 3, label, 2, (255, 230, 120, 255))
    write_png(sys.argv[1])
