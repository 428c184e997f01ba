#!/usr/bin/env python3
"""Draws the demo's picture-animation frames: a spark that circles over a dark sky.

  make_frames.py <out folder> <stem> <first number> <count>

Writes <stem><number, 3 digits>.png, 320 x 180 RGB, one per frame; the build turns
them into the JPEG frames of "ef.arc".
"""
import math
import os
import struct
import sys
import zlib

W, H = 320, 180


def png(path, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = b''.join(b'\x00' + bytes(row) for row in rows)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def frame(index, count):
    angle = 2 * math.pi * index / count
    cx, cy = W / 2 + 100 * math.cos(angle), H / 2 + 55 * math.sin(angle)
    rows = []
    for y in range(H):
        row = bytearray(W * 3)
        for x in range(W):
            sky = 20 + y * 40 // H
            d = math.hypot(x - cx, y - cy)
            glow = max(0.0, 1.0 - d / 28.0)
            r = min(255, int(sky + 235 * glow))
            g = min(255, int(sky + 200 * glow * glow))
            b = min(255, int(sky * 2 + 90 * glow))
            row[x * 3:x * 3 + 3] = bytes((r, g, b))
        rows.append(row)
    return rows


def main():
    out, stem, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        png(os.path.join(out, '%s%03u.png' % (stem, first + i)), frame(i, count))


if __name__ == '__main__':
    main()
