"""Drawing helpers shared by the demo's picture scripts: an RGBA picture with fills, gradients,
soft discs and rings, text coverage maps (grey maps made by tools/textpaint) blended in, and a
PNG writer; and the reader of those grey maps.

A script in demo/<part>/ imports it with:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
    from picture import Picture, read_pgm       (or Canvas, write_png, write_rgba, mix)
"""
import math
import os
import struct
import zlib


def write_png(path, width, height, rows, alpha=True):
    """rows: a list of bytes objects, each one row of RGBA pixels (RGB when alpha is false)."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def write_rgba(path, width, height, pixels):
    """pixels: all rows of RGBA pixels one after the other."""
    stride = width * 4
    write_png(path, width, height, [pixels[y * stride:(y + 1) * stride] for y in range(height)])


def lerp(a, b, t):
    return int(a + (b - a) * t)


def mix(c0, c1, t):
    return (lerp(c0[0], c1[0], t), lerp(c0[1], c1[1], t), lerp(c0[2], c1[2], t))


class Canvas:
    """RGBA pixels, drawn over with alpha blending; starts fully transparent."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 4)

    def put(self, x, y, colour, alpha=255):
        if not (0 <= x < self.width and 0 <= y < self.height) or alpha <= 0:
            return
        i = (y * self.width + x) * 4
        p = self.pixels
        if alpha >= 255:
            p[i:i + 4] = bytes((colour[0], colour[1], colour[2], 255))
            return
        a0 = p[i + 3]
        out = alpha + a0 * (255 - alpha) // 255
        for k in range(3):
            p[i + k] = (colour[k] * alpha + p[i + k] * a0 * (255 - alpha) // 255) // max(out, 1)
        p[i + 3] = out

    def vertical_gradient(self, y0, y1, top, bottom):
        """Opaque rows from y0 to y1 (exclusive), top colour to bottom colour."""
        for y in range(max(0, y0), min(self.height, y1)):
            c = mix(top, bottom, (y - y0) / max(1, y1 - y0 - 1))
            self.pixels[y * self.width * 4:(y + 1) * self.width * 4] = bytes((c[0], c[1], c[2], 255)) * self.width

    def rect(self, x0, y0, x1, y1, colour, alpha=255):
        x0, x1 = max(0, x0), min(self.width, x1)
        if x0 >= x1:
            return
        for y in range(max(0, y0), min(self.height, y1)):
            if alpha >= 255:
                i = (y * self.width + x0) * 4
                self.pixels[i:i + (x1 - x0) * 4] = bytes((colour[0], colour[1], colour[2], 255)) * (x1 - x0)
            else:
                for x in range(x0, x1):
                    self.put(x, y, colour, alpha)

    def ellipse(self, cx, cy, rx, ry, colour, alpha=255):
        for y in range(max(0, int(cy - ry)), min(self.height, int(cy + ry) + 1)):
            t = (y - cy) / ry
            if abs(t) > 1:
                continue
            half = rx * math.sqrt(1 - t * t)
            self.rect(int(cx - half), y, int(cx + half) + 1, y + 1, colour, alpha)

    def polygon(self, points, colour, alpha=255):
        """A filled polygon by the even-odd rule, scanned row by row."""
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            cuts = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= y < yb) or (yb <= y < ya):
                    cuts.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            cuts.sort()
            for a, b in zip(cuts[0::2], cuts[1::2]):
                self.rect(int(a), y, int(b) + 1, y + 1, colour, alpha)

    def glow(self, cx, cy, radius, colour, strength=255):
        """A soft round light, strongest at its centre."""
        for y in range(max(0, int(cy - radius)), min(self.height, int(cy + radius) + 1)):
            for x in range(max(0, int(cx - radius)), min(self.width, int(cx + radius) + 1)):
                d = math.hypot(x - cx, y - cy) / radius
                if d < 1:
                    self.put(x, y, colour, int(strength * (1 - d) ** 2))

    def rows(self, alpha=True):
        w = self.width * 4
        out = []
        for y in range(self.height):
            row = self.pixels[y * w:(y + 1) * w]
            if not alpha:
                rgb = bytearray(self.width * 3)
                for k in range(3):
                    rgb[k::3] = row[k::4]
                row = rgb
            out.append(bytes(row))
        return out

    def save(self, path, alpha=True):
        write_png(path, self.width, self.height, self.rows(alpha), alpha)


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


def read_words(folder):
    """Every grey map of the folder by its name without ".pgm"."""
    return {name[:-4]: read_pgm(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith('.pgm')}
