#!/usr/bin/python3
"""Draws the keyboard picture, the pointer picture and the program icon.

Standard library only; writes assets/keyboard.bmp, assets/pointer.bmp and
assets/eumgam.ico next to this script's parent folder (or into the folder
given as the only argument).
"""
import os
import struct
import zlib
import sys

# Keyboard geometry. The key grid puts key k between x = 25k and 25k + 25; the
# separators are drawn within 2.5 px of those multiples, some of them 2 px wide.
KB_WIDTH, KB_HEIGHT = 389, 120
SEPARATORS = [(0, 0), (23, 23), (49, 49), (74, 74), (99, 100), (125, 125),
              (150, 151), (176, 176), (199, 200), (225, 225), (250, 251),
              (276, 276), (301, 302), (327, 327), (352, 353), (377, 377)]
BLACK_KEYS = [(14, 29), (39, 55), (90, 105), (116, 131), (141, 156),
              (190, 205), (215, 231), (267, 282), (292, 307), (318, 333),
              (367, 383)]
BLACK_KEY_LAST_ROW = 77
GREY_LINE_ROW = 118
DARK_LINE_ROW = 119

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    files = {
        "keyboard.bmp": bmp24(keyboard_pixels()),
        "pointer.bmp": bmp24(pointer_pixels()),
        "eumgam.ico": ico4(icon_indices(), ICON_PALETTE),
        "eumgam.png": png_rgb(icon_indices(), ICON_PALETTE),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
