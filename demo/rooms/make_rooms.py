#!/usr/bin/env python3
"""Draws the pictures of the recollection room and the music room as PNG.

usage: make_rooms.py <out folder> <words folder>
  rm_parts.png      1024 x 1024, content 0 of "ApxRm.wag": the cell frame at (304, 80) and the
                    focus glow at (528, 80), both 221 x 129; from y = 616 the thumbnails of the
                    13 scenes, 200 x 113 each, five to a row
  song_parts.png    1024 x 1024, content 0 of "ApxSong.wag": the background (1, 1) 800 x 600,
                    the plates (1, 602), (1, 645), (1, 688) 297 x 42, the highlights (319, 602)
                    and (319, 661) 334 x 58, the playing icon (299, 602) 19 x 42, the credit
                    frame (1, 899) 470 x 74
  song_title_N.png  295 x 40, N = 0..18: content N of "ApxSongTitle.wag" (a song's title)
  song_credit_N.png 470 x 74, N = 0..18: content N of "ApxSongCredit.wag" (its credit)
"""
import colorsys
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from picture import Picture, read_words  # noqa: E402

SONG_PICTURES = 19
SCENES = 13
INK = (255, 255, 255, 255)


def centre(pic, x, y, w, h, word, rgba):
    ww, wh, _ = word
    pic.ink(x + (w - ww) // 2, y + (h - wh) // 2, word, rgba)


def thumbnail(pic, n, x, y, words):
    """A small scene of its own hue: sky, hills, a moon, and its number in dots."""
    w, h = 200, 113
    hue = n / float(SCENES)
    top = [int(255 * c) for c in colorsys.hsv_to_rgb(hue, 0.55, 0.45)]
    low = [int(255 * c) for c in colorsys.hsv_to_rgb((hue + 0.1) % 1.0, 0.4, 0.9)]
    pic.gradient(x, y, w, h, top + [255], low + [255])
    ground = tuple(c // 4 for c in top) + (255,)
    for i in range(w):
        ridge = int(80 + 10 * math.sin(i / 25.0 + n) + 5 * math.sin(i / 9.0 + 2 * n))
        pic.fill(x + i, y + ridge, 1, h - ridge, ground)
    pic.disc(x + 30 + (n * 37) % 140, y + 25, 10, (245, 240, 215, 255))
    for k in range(n + 1):
        pic.disc(x + 10 + 12 * k, y + h - 10, 3, INK)
    pic.ink(x + 8, y + 6, words['scene'], INK)


def rm_parts(words):
    pic = Picture(1024, 1024)
    # cell frame: a light border 11 px left/right of the thumbnail, 7 px above, 9 below
    pic.fill(304, 80, 221, 129, (200, 190, 160, 255))
    pic.fill(304 + 9, 80 + 5, 203, 117, (40, 36, 30, 255))
    # focus glow: a warm ring, added over the frame
    for k in range(8):
        a = 200 - 24 * k
        pic.fill(528 + k, 80 + k, 221 - 2 * k, 1, (a, a * 3 // 4, a // 3, 255))
        pic.fill(528 + k, 80 + 128 - k, 221 - 2 * k, 1, (a, a * 3 // 4, a // 3, 255))
        pic.fill(528 + k, 80 + k, 1, 129 - 2 * k, (a, a * 3 // 4, a // 3, 255))
        pic.fill(528 + 220 - k, 80 + k, 1, 129 - 2 * k, (a, a * 3 // 4, a // 3, 255))
    for n in range(SCENES):
        thumbnail(pic, n, (n % 5) * 200, (n // 5) * 113 + 616, words)
    return pic


def song_parts():
    pic = Picture(1024, 1024)
    pic.gradient(1, 1, 800, 600, (24, 30, 60, 255), (70, 50, 90, 255))
    for k in range(12):
        pic.disc(60 + (k * 211) % 700, 40 + (k * 97) % 500, 2 + k % 3, (255, 255, 220, 120))
    pic.fill(1, 602, 297, 42, (30, 40, 70, 230))
    pic.fill(1, 645, 297, 42, (60, 80, 140, 240))
    pic.fill(1, 688, 297, 42, (120, 90, 40, 240))
    pic.fill(319, 661, 334, 58, (80, 110, 200, 110))
    pic.fill(319, 602, 334, 58, (220, 170, 60, 110))
    for j in range(42):  # the playing icon: a triangle pointing right
        span = 19 - abs(21 - j) * 19 // 21
        pic.fill(299, 602 + j, span, 1, (255, 220, 120, 255))
    pic.fill(1, 899, 470, 74, (20, 20, 40, 200))
    pic.fill(1, 899, 470, 2, (200, 200, 230, 255))
    pic.fill(1, 971, 470, 2, (200, 200, 230, 255))
    return pic


def song_title(n, words):
    pic = Picture(295, 40)
    if 's%d' % n in words:
        pic.ink(12, (40 - words['s%d' % n][1]) // 2, words['s%d' % n], INK)
    return pic


def song_credit(n, words):
    pic = Picture(470, 74)
    if 's%d' % n in words:
        centre(pic, 0, 4, 470, 34, words['s%d' % n], (255, 230, 170, 255))
        centre(pic, 0, 38, 470, 32, words['credit'], INK)
    return pic


out, folder = sys.argv[1], sys.argv[2]
words = read_words(folder)
rm_parts(words).save(os.path.join(out, 'rm_parts.png'))
song_parts().save(os.path.join(out, 'song_parts.png'))
for n in range(SONG_PICTURES):
    song_title(n, words).save(os.path.join(out, 'song_title_%d.png' % n))
    song_credit(n, words).save(os.path.join(out, 'song_credit_%d.png' % n))
