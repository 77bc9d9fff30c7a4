#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the keyboard picture, the pointer picture and the program icon.

Standard library only; writes assets/keyboard.bmp, assets/pointer.bmp,
assets/eumgam.ico and the desktop icons under assets/icons/ next to this
script's parent folder (or into the folder given as the only argument), and
the two pictures at twice the size for screens of twice the density
(keyboard@2x.bmp, pointer@2x.bmp: Qt's naming).
"""
import os
import struct
import zlib
import sys

from keyboard_geometry import (BLACK_KEY_LAST_ROW, BLACK_KEYS, DARK_LINE_ROW,
                               GREY_LINE_ROW, KB_HEIGHT, KB_WIDTH, SEPARATORS)

SEPARATOR_GREY = 40
GREY_LINE = 128
DARK_LINE = 24

# Pointer: K outline, Y fill, G shading, '.' background.
POINTER_ROWS = [
    "............",
    "..KK........",
    ".KYYK.......",
    ".KYYK.......",
    ".KYYK.......",
    ".KYYKKKK....",
    ".KYYKYYKKK..",
    ".KYYKYYGYYK.",
    ".KYYKYYGYGK.",
    ".KYYKYYGYGK.",
    ".KYYYYYYYYK.",
    ".KYYYYYYYYK.",
    ".KYYYYYYYYK.",
    "..KYYYYYYYK.",
    "..KYYYYYGK..",
    "...KYYYYYK..",
    "...KKKKKKK..",
    "............",
]
POINTER_COLOURS = {
    ".": (255, 255, 255),
    "K": (0, 0, 0),
    "Y": (255, 255, 0),
    "G": (128, 128, 128),
}

ICON_SIZE = 32
# The usual 16-colour palette; the icon uses only black (0) and white (15).
ICON_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
ICON_BLACK, ICON_WHITE = 0, 15


def keyboard_pixels():
    """Grey level per pixel, rows top to bottom."""
    grid = [[255] * KB_WIDTH for _ in range(KB_HEIGHT)]

    # White keys: flat white, a soft shadow towards the front edge.
    for y in range(100, GREY_LINE_ROW):
        level = 255 - int(round(((y - 100) / (GREY_LINE_ROW - 1 - 100)) ** 2 * 40))
        for x in range(KB_WIDTH):
            grid[y][x] = level

    # Each black key throws a narrow shadow to its right and below it.
    for x0, x1 in BLACK_KEYS:
        for y in range(0, BLACK_KEY_LAST_ROW + 3):
            for x in (x1 + 1, x1 + 2):
                if x < KB_WIDTH:
                    grid[y][x] = min(grid[y][x], 232 if x == x1 + 1 else 244)
        for y, level in ((BLACK_KEY_LAST_ROW + 1, 225), (BLACK_KEY_LAST_ROW + 2, 240)):
            for x in range(x0, min(x1 + 3, KB_WIDTH)):
                grid[y][x] = min(grid[y][x], level)

    for x0, x1 in SEPARATORS:
        for y in range(GREY_LINE_ROW):
            for x in range(x0, x1 + 1):
                grid[y][x] = SEPARATOR_GREY

    # Black keys: a dark body with a faint highlight down the left third and a
    # lighter front face at the bottom, as if lit from the top left.
    for x0, x1 in BLACK_KEYS:
        width = x1 - x0 + 1
        for y in range(BLACK_KEY_LAST_ROW + 1):
            for x in range(x0, x1 + 1):
                i = x - x0
                if x in (x0, x1):
                    level = 8
                elif y >= BLACK_KEY_LAST_ROW - 6:
                    # Front face: brighter towards its top edge.
                    level = 62 - 5 * (y - (BLACK_KEY_LAST_ROW - 6))
                    if y == BLACK_KEY_LAST_ROW:
                        level = 10
                elif i in (2, 3) and 2 <= y < BLACK_KEY_LAST_ROW - 8:
                    level = 58 if i == 2 else 44
                elif i == width - 3 and 2 <= y < BLACK_KEY_LAST_ROW - 8:
                    level = 30
                else:
                    level = 22
                grid[y][x] = level

    for x in range(KB_WIDTH):
        grid[GREY_LINE_ROW][x] = GREY_LINE
        grid[DARK_LINE_ROW][x] = DARK_LINE
    return [[(v, v, v) for v in row] for row in grid]


def pointer_pixels():
    return [[POINTER_COLOURS[c] for c in row] for row in POINTER_ROWS]


def icon_indices():
    """Palette index per pixel, rows top to bottom."""
    n = ICON_SIZE
    grid = [[ICON_WHITE] * n for _ in range(n)]
    for i in range(n):
        grid[0][i] = grid[n - 1][i] = grid[i][0] = grid[i][n - 1] = ICON_BLACK
    for left in (7, 20):
        for y in range(1, 20):
            for x in range(left, left + 5):
                grid[y][x] = ICON_BLACK
        for x in range(left + 1, left + 4):
            grid[20][x] = ICON_BLACK
        for y in range(21, n - 1):
            grid[y][left + 2] = ICON_BLACK
    return grid


def doubled(pixels):
    """The picture at twice the size, each pixel a 2 x 2 block: every line stays
    one colour and exactly twice as wide, where resampling would blur it."""
    return [[p for p in row for _ in (0, 1)] for row in pixels for _ in (0, 1)]


def bmp24(pixels):
    """A 24-bit BMP file: rows stored bottom-up, BGR, each row padded to 4 bytes."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        body += line
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    # 2835 px/m is 72 dpi; the pictures are shown unscaled anyway.
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body),
                       2835, 2835, 0, 0)
    return header + info + bytes(body)


def ico4(indices, palette):
    """An ICO file holding one 4-bit image with an all-zero AND mask."""
    height, width = len(indices), len(indices[0])
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(indices):
        line = bytearray()
        for x in range(0, width, 2):
            line.append((row[x] << 4) | row[x + 1])
        line += bytes(xor_stride - len(line))
        xor += line
    mask = bytes(and_stride * height)
    # Height counts the colour image and the mask together.
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    image = info + pal + bytes(xor) + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_rgb(indices, palette):
    """A PNG of the same picture, for desktop menus (icon themes take PNG, not ICO)."""
    height, width = len(indices), len(indices[0])
    raw = b"".join(b"\0" + bytes(c for i in row for c in palette[i]) for row in indices)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---- Desktop icons (hicolor theme): the program icon at every menu size, and as SVG.

APP_ID = "io.github.eumgam.eumgam"
DESKTOP_ICON_SIZES = (16, 32, 48, 64, 128, 256)

# The program icon's shapes on its 32-unit grid: the frame width, the left black key
# (x, width, bottom), the narrower row under it (inset, bottom) and the separator below it
# (offset in the key, width). The right key mirrors the left one.
ICON_SHAPES_32 = dict(frame=1, key_x=7, key_w=5, key_bottom=20, neck_inset=1,
                      neck_bottom=21, sep_x=2, sep_w=1)
# Sizes that are not a multiple of 32 are drawn on their own grid so that every edge falls on a
# pixel boundary; at 16 the black keys are wider than in scale so they still read as keys.
ICON_SHAPES_BY_SIZE = {
    16: dict(frame=1, key_x=3, key_w=3, key_bottom=10, neck_inset=1,
             neck_bottom=10, sep_x=1, sep_w=1),
    48: dict(frame=2, key_x=11, key_w=7, key_bottom=30, neck_inset=2,
             neck_bottom=32, sep_x=3, sep_w=1),
}


def icon_shapes(size):
    if size in ICON_SHAPES_BY_SIZE:
        return ICON_SHAPES_BY_SIZE[size]
    if size % 32:
        raise ValueError(f"no icon grid for {size} px")
    return {k: v * (size // 32) for k, v in ICON_SHAPES_32.items()}


def icon_black_rects(size):
    """Black rectangles (x, y, width, height) of the icon at one size, frame included."""
    g = icon_shapes(size)
    f = g["frame"]
    rects = [(0, 0, size, f), (0, size - f, size, f), (0, 0, f, size), (size - f, 0, f, size)]
    left = [(g["key_x"], f, g["key_w"], g["key_bottom"] - f),
            (g["key_x"] + g["neck_inset"], g["key_bottom"], g["key_w"] - 2 * g["neck_inset"],
             g["neck_bottom"] - g["key_bottom"]),
            (g["key_x"] + g["sep_x"], g["neck_bottom"], g["sep_w"],
             size - f - g["neck_bottom"])]
    for x, y, w, h in left:
        if w > 0 and h > 0:
            rects += [(x, y, w, h), (size - x - w, y, w, h)]
    return rects


def desktop_icon_indices(size):
    grid = [[ICON_WHITE] * size for _ in range(size)]
    for x, y, w, h in icon_black_rects(size):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                grid[yy][xx] = ICON_BLACK
    return grid


def desktop_icon_svg():
    """The 32-unit design as SVG; crisp edges, the same two colours, no transparency."""
    shapes = "\n".join(f'    <rect x="{x}" y="{y}" width="{w}" height="{h}"/>'
                        for x, y, w, h in icon_black_rects(32))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
            'viewBox="0 0 32 32" shape-rendering="crispEdges">\n'
            '  <rect width="32" height="32" fill="#ffffff"/>\n'
            '  <g fill="#000000">\n' + shapes + '\n  </g>\n</svg>\n').encode()


def write_desktop_icons(assets):
    """assets/icons/hicolor/<n>x<n>/apps/<id>.png for each menu size and scalable/apps/<id>.svg."""
    root = os.path.join(assets, "icons", "hicolor")
    files = {os.path.join(f"{n}x{n}", "apps", APP_ID + ".png"):
             png_rgb(desktop_icon_indices(n), ICON_PALETTE) for n in DESKTOP_ICON_SIZES}
    files[os.path.join("scalable", "apps", APP_ID + ".svg")] = desktop_icon_svg()
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(f"icons/hicolor/{name}: {len(data)} bytes")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    files = {
        "keyboard.bmp": bmp24(keyboard_pixels()),
        "pointer.bmp": bmp24(pointer_pixels()),
        "keyboard@2x.bmp": bmp24(doubled(keyboard_pixels())),
        "pointer@2x.bmp": bmp24(doubled(pointer_pixels())),
        "eumgam.ico": ico4(icon_indices(), ICON_PALETTE),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")
    write_desktop_icons(out)


if __name__ == "__main__":
    main()
