#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the keyboard picture, the pointer picture and the program icon.

Reads each file with a small reader of its own, and again through ImageMagick
(`convert FILE rgb:-`) so that a row-order or padding mistake shared by the
writer and this reader still shows. Exits non-zero on the first failed group
of checks, after printing every failure of that group.
"""
import os
import struct
import subprocess
import sys

from keyboard_geometry import BLACK_KEY_LAST_ROW, BLACK_KEYS, GREY_LINE_ROW, SEPARATORS

DARK, LIGHT = 100, 190   # a dark pixel is below DARK, a light one at least LIGHT

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
YELLOW, GREY = (255, 255, 0), (128, 128, 128)


class Failures:
    def __init__(self, name):
        self.name, self.items = name, []

    def check(self, ok, message):
        if not ok:
            self.items.append(message)

    def report(self):
        for m in self.items[:20]:
            print(f"  FAIL {self.name}: {m}")
        if len(self.items) > 20:
            print(f"  ... {len(self.items) - 20} more")
        print(f"{self.name}: {'ok' if not self.items else 'FAILED'}")
        return not self.items


def read_bmp24(data, f):
    """Rows top to bottom of (r, g, b); checks the header and the row padding."""
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    (hsize, width, height, planes, bpp, compression,
     _image_size, _, _, _, _) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    f.check(magic == b"BM", "not a BMP")
    f.check(size == len(data), f"file size field {size} != {len(data)}")
    f.check(hsize == 40 and planes == 1, "unexpected info header")
    f.check(bpp == 24 and compression == 0, f"{bpp} bpp, compression {compression}")
    f.check(height > 0, "rows are not stored bottom-up")
    stride = (width * 3 + 3) & ~3
    if offset + stride * abs(height) != len(data):
        f.check(False, f"pixel data is not {abs(height)} rows of {stride} bytes")
        return width, abs(height), None
    rows = []
    for i in range(abs(height)):
        start = offset + i * stride
        line = data[start:start + stride]
        f.check(line[width * 3:] == bytes(stride - width * 3), f"row {i}: padding not zero")
        rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(width)])
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def magick_rgb(path, width, height):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    if len(raw) != width * height * 3:
        return None
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def columns(ranges):
    return {x for a, b in ranges for x in range(a, b + 1)}


def check_keyboard(path):
    f = Failures("keyboard.bmp")
    width, height, px = read_bmp24(open(path, "rb").read(), f)
    f.check((width, height) == (389, 120), f"size {width}x{height}")
    if f.items or px is None:
        return f.report()
    f.check(magick_rgb(path, width, height) == px, "ImageMagick reads other pixels")
    for y in range(height):
        for x in range(width):
            r, g, b = px[y][x]
            f.check(r == g == b, f"({x},{y}) not grey: {px[y][x]}")
    grey = [[p[0] for p in row] for row in px]
    seps, blacks = columns(SEPARATORS), columns(BLACK_KEYS)

    # Below the black keys: dark exactly at the separators, light elsewhere.
    for y in range(BLACK_KEY_LAST_ROW + 1, GREY_LINE_ROW):
        for x in range(width):
            if x in seps:
                f.check(grey[y][x] < DARK, f"separator ({x},{y}) is {grey[y][x]}")
            else:
                f.check(grey[y][x] >= LIGHT, f"white key ({x},{y}) is {grey[y][x]}")
    # Black keys fill rows 0..77 of their columns; between them white keys and separators.
    for y in range(BLACK_KEY_LAST_ROW + 1):
        for x in range(width):
            if x in blacks:
                f.check(grey[y][x] < DARK, f"black key ({x},{y}) is {grey[y][x]}")
            elif x in seps:
                f.check(grey[y][x] < DARK, f"separator ({x},{y}) is {grey[y][x]}")
            else:
                f.check(grey[y][x] >= LIGHT, f"white key ({x},{y}) is {grey[y][x]}")
    f.check(len(set(grey[118])) == 1 and DARK <= grey[118][0] < LIGHT,
            f"row 118 is not one grey: {sorted(set(grey[118]))}")
    f.check(max(grey[119]) < 64, f"row 119 is not dark: max {max(grey[119])}")
    # The separators stay within 2.5 px of the key grid of 25 px.
    for a, b in SEPARATORS:
        middle = (a + b) / 2
        f.check(abs(middle - 25 * round(middle / 25)) <= 2.5, f"separator {a}-{b} off grid")
    return f.report()


def check_pointer(path):
    f = Failures("pointer.bmp")
    width, height, px = read_bmp24(open(path, "rb").read(), f)
    f.check((width, height) == (12, 18), f"size {width}x{height}")
    if f.items or px is None:
        return f.report()
    f.check(magick_rgb(path, width, height) == px, "ImageMagick reads other pixels")
    where = {c: [(x, y) for y in range(height) for x in range(width) if px[y][x] == c]
             for c in (WHITE, BLACK, YELLOW, GREY)}
    f.check(sum(map(len, where.values())) == width * height, "colours other than the four")
    f.check(len(where[GREY]) == 6, f"{len(where[GREY])} grey pixels, not 6")
    drawn = where[BLACK] + where[YELLOW] + where[GREY]
    xs, ys = [x for x, _ in where[BLACK]], [y for _, y in where[BLACK]]
    f.check((min(xs), max(xs), min(ys), max(ys)) == (1, 10, 1, 16),
            f"outline spans columns {min(xs)}-{max(xs)}, rows {min(ys)}-{max(ys)}")
    f.check(all(1 <= x <= 10 and 1 <= y <= 16 for x, y in drawn), "hand outside its box")
    # Index finger: tip at (2, 1), nothing beside it until the folded fingers begin.
    top = sorted(x for x, y in drawn if y == 1)
    f.check(top and top[0] == 2 and px[1][2] == BLACK, f"row 1 holds {top}")
    f.check(all(x <= 4 for x, y in drawn if y <= 4), "more than the index finger above row 5")
    # Palm: a wide yellow band in rows 10..15.
    for y in range(10, 16):
        n = sum(1 for x in range(width) if px[y][x] == YELLOW)
        f.check(n >= 5, f"palm row {y} has only {n} yellow pixels")
    # The outline closes the hand: no fill pixel touches the background.
    for x, y in where[YELLOW] + where[GREY]:
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            f.check(px[y + dy][x + dx] != WHITE, f"fill ({x},{y}) touches the background")
    return f.report()


def expected_icon():
    n = 32
    black = set()
    for i in range(n):
        black |= {(i, 0), (i, n - 1), (0, i), (n - 1, i)}
    for left in (7, 20):
        black |= {(x, y) for y in range(1, 20) for x in range(left, left + 5)}
        black |= {(x, 20) for x in range(left + 1, left + 4)}
        black |= {(left + 2, y) for y in range(21, n - 1)}
    return [[BLACK if (x, y) in black else WHITE for x in range(n)] for y in range(n)]


def check_icon(path):
    f = Failures("eumgam.ico")
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    f.check((reserved, kind, count) == (0, 1, 1), f"directory {reserved},{kind},{count}")
    w, h, colours, _, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    f.check((w, h, colours, planes, bpp) == (32, 32, 16, 1, 4),
            f"entry {w}x{h}, {colours} colours, {planes} planes, {bpp} bpp")
    f.check(offset + size == len(data), "entry size/offset do not match the file")
    hsize, bw, bh, bplanes, bbpp, comp = struct.unpack_from("<IiiHHI", data, offset)
    f.check((hsize, bw, bh, bplanes, bbpp, comp) == (40, 32, 64, 1, 4, 0),
            f"bitmap header {hsize},{bw}x{bh},{bplanes},{bbpp},{comp}")
    if f.items:
        return f.report()
    pal_at = offset + 40
    palette = [tuple(data[pal_at + 4 * i:pal_at + 4 * i + 3][::-1]) for i in range(16)]
    xor_at = pal_at + 64
    and_at = xor_at + 16 * 32
    f.check(and_at + 4 * 32 == len(data), "XOR and AND images do not fill the file")
    f.check(data[and_at:] == bytes(len(data) - and_at), "AND mask not all zero")
    px = []
    for row in range(31, -1, -1):  # stored bottom-up
        line = data[xor_at + 16 * row:xor_at + 16 * row + 16]
        idx = [v for b in line for v in (b >> 4, b & 15)]
        px.append([palette[i] for i in idx])
    f.check(px == expected_icon(), "pixels differ from the three-key pattern")
    f.check(magick_rgb(path, 32, 32) == px, "ImageMagick reads other pixels")
    return f.report()


def check_double(path, small_path):
    """The @2x picture: twice the size, each pixel of the small one a 2 x 2 block."""
    f = Failures(os.path.basename(path))
    width, height, px = read_bmp24(open(path, "rb").read(), f)
    small_width, small_height, small = read_bmp24(open(small_path, "rb").read(), f)
    f.check((width, height) == (2 * small_width, 2 * small_height),
            f"{width} x {height}, not twice {small_width} x {small_height}")
    if px and small and not f.items:
        for y in range(height):
            for x in range(width):
                if px[y][x] != small[y // 2][x // 2]:
                    f.check(False, f"pixel {x},{y} is {px[y][x]}, not {small[y // 2][x // 2]}")
        f.check(magick_rgb(path, width, height) == px, "ImageMagick reads other pixels")
    return f.report()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    results = [check_keyboard(os.path.join(folder, "keyboard.bmp")),
               check_pointer(os.path.join(folder, "pointer.bmp")),
               check_double(os.path.join(folder, "keyboard@2x.bmp"),
                            os.path.join(folder, "keyboard.bmp")),
               check_double(os.path.join(folder, "pointer@2x.bmp"),
                            os.path.join(folder, "pointer.bmp")),
               check_icon(os.path.join(folder, "eumgam.ico"))]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
