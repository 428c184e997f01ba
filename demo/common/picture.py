"""Drawing helpers shared by the demo's picture scripts: an RGBA picture with fills, gradients,
soft discs and rings, text coverage maps (grey maps made by tools/textpaint) blended in, and a
PNG writer; and the reader of those grey maps.

A script in demo/<part>/ imports it with:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
    from picture import Picture, read_pgm
"""
import math
import os
import struct
import zlib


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
        stride = self.w * 4
        raw = b''.join(b'\x00' + bytes(self.pixels[y * stride:(y + 1) * stride]) for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(path, 'wb') as out:
            out.write(png)


def read_pgm(path):
    with open(path, 'rb') as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b'\n', 3)
    w, h = (int(v) for v in size.split())
    if magic != b'P5' or depth != b'255' or len(pixels) < w * h:
        raise SystemExit('not a grey map: ' + path)
    return w, h, pixels[:w * h]


def read_words(folder):
    """Every grey map of the folder by its name without ".pgm"."""
    return {name[:-4]: read_pgm(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith('.pgm')}
