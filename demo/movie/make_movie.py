#!/usr/bin/env python3
"""Draws the demo movie's frames and its mask as PNG files into a folder.

frame00.png .. frame09.png: 256 x 144, frame n filled with the colour of frame_colour(n) and
a white 16 x 16 square that moves 20 pixels right per frame along the row y = 64.
mask.png: 256 x 144 RGBA, white; alpha 0 in the 16 columns at each side, 255 elsewhere.
"""
import os
import struct
import sys
import zlib

W, H, FRAMES = 256, 144, 10


def frame_colour(n):
    return (30 + 20 * n, 200 - 15 * n, 100 + (n & 1) * 100)


def write_png(path, rows):
    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for n in range(FRAMES):
        r, g, b = frame_colour(n)
        rows = []
        for y in range(H):
            row = bytearray()
            for x in range(W):
                inside = 20 * n <= x < 20 * n + 16 and 64 <= y < 80
                row += bytes((255, 255, 255, 255)) if inside else bytes((r, g, b, 255))
            rows.append(row)
        write_png(os.path.join(folder, 'frame%02d.png' % n), rows)
    mask = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            row += bytes((255, 255, 255, 0 if x < 16 or x >= W - 16 else 255))
        mask.append(row)
    write_png(os.path.join(folder, 'mask.png'), mask)


if __name__ == '__main__':
    main(sys.argv[1])
