#!/usr/bin/env python3
"""Writes the program's icon (src/Game/res/Velmora.ico) and game cursor
(src/Game/res/Game.cur): 32 x 32, 32-bit with alpha. Run it again after changing a
picture here; the results are committed."""
import os
import struct

SIZE = 32
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Game", "res")


def image(pixel):
    """Icon image data: BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    rows = []
    for y in range(SIZE - 1, -1, -1):
        rows.append(b"".join(struct.pack("<BBBB", *pixel(x, y)) for x in range(SIZE)))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = bytes(SIZE // 8)  # transparency comes from the alpha channel
    return header + b"".join(rows) + mask_row * SIZE


def write(name, kind, data, x_field, y_field):
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, x_field, y_field, len(data), 6 + 16)
    with open(os.path.join(root, name), "wb") as f:
        f.write(struct.pack("<HHH", 0, kind, 1) + entry + data)


def icon_pixel(x, y):
    # A dark blue rounded square with a light "V".
    inside = 2 <= x < 30 and 2 <= y < 30
    if not inside:
        return (0, 0, 0, 0)
    v = abs((x - 15.5) - (y - 4) * 0.45) < 2.5 or abs((x - 15.5) + (y - 4) * 0.45) < 2.5
    if 5 <= y <= 26 and v:
        return (235, 225, 250, 255)
    return (110, 50, 30, 255)


def cursor_pixel(x, y):
    # An arrow with its point at (0, 0): white body, black outline.
    if y >= 20 or x > y:
        return (0, 0, 0, 0)
    if x == 0 or x == y or y == 19:
        return (0, 0, 0, 255)
    return (255, 255, 255, 255)


write("Velmora.ico", 1, image(icon_pixel), 1, 32)  # planes, bit count
write("Game.cur", 2, image(cursor_pixel), 0, 0)    # hot spot x, y
