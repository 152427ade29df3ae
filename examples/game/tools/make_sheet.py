#!/usr/bin/env python3
"""Writes the example game's sprite sheet: res/sprites.png (128 x 64, RGBA)
and res/sprites.plist (a format 2 sheet naming its three frames).

  kite_yellow.png   48 x 48 at (0, 0)   a yellow kite (a diamond) on transparency
  kite_magenta.png  48 x 48 at (48, 0)  the same kite in magenta
  spark.png         16 x 16 at (96, 0)  a white dot
  panel.png         24 x 24 at (96, 16) a white panel with a dark 3-pixel border,
                                        the button's nine-slice background

Only the standard library is used (zlib and struct for the PNG).
usage: make_sheet.py [OUTPUT_DIR]   (default: the res/ folder beside tools/)
"""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 128, 64
YELLOW = (255, 214, 0, 255)
MAGENTA = (230, 0, 170, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)

FRAMES = [
    # name, x, y, w, h
    ("kite_yellow.png", 0, 0, 48, 48),
    ("kite_magenta.png", 48, 0, 48, 48),
    ("spark.png", 96, 0, 16, 16),
    ("panel.png", 96, 16, 24, 24),
]
BORDER = (40, 40, 60, 255)


def kite(px, py, size):
    """Inside the diamond that fills a size x size square (a one-pixel margin)."""
    c = (size - 1) / 2.0
    return abs(px - c) + abs(py - c) <= c - 1


def dot(px, py, size):
    c = (size - 1) / 2.0
    return (px - c) ** 2 + (py - c) ** 2 <= (c - 1) ** 2


def pixel(x, y):
    for name, fx, fy, fw, fh in FRAMES:
        if fx <= x < fx + fw and fy <= y < fy + fh:
            px, py = x - fx, y - fy
            if name == "spark.png":
                return WHITE if dot(px, py, fw) else CLEAR
            if name == "panel.png":
                return BORDER if min(px, py, fw - 1 - px, fh - 1 - py) < 3 else WHITE
            if kite(px, py, fw):
                return YELLOW if name == "kite_yellow.png" else MAGENTA
            return CLEAR
    return CLEAR


def png(width, height, pixel_at):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel_at(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def plist():
    frames = []
    for name, x, y, w, h in FRAMES:
        frames.append(
            "\t\t<key>%s</key>\n\t\t<dict>\n"
            "\t\t\t<key>frame</key><string>{{%d,%d},{%d,%d}}</string>\n"
            "\t\t\t<key>offset</key><string>{0,0}</string>\n"
            "\t\t\t<key>rotated</key><false/>\n"
            "\t\t\t<key>sourceColorRect</key><string>{{0,0},{%d,%d}}</string>\n"
            "\t\t\t<key>sourceSize</key><string>{%d,%d}</string>\n"
            "\t\t</dict>\n" % (name, x, y, w, h, w, h, w, h))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<plist version="1.0">\n<dict>\n'
            "\t<key>frames</key>\n\t<dict>\n%s\t</dict>\n"
            "\t<key>metadata</key>\n\t<dict>\n"
            "\t\t<key>format</key><integer>2</integer>\n"
            "\t\t<key>size</key><string>{%d,%d}</string>\n"
            "\t\t<key>textureFileName</key><string>sprites.png</string>\n"
            "\t</dict>\n</dict>\n</plist>\n" % ("".join(frames), WIDTH, HEIGHT))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "sprites.png"), "wb") as f:
        f.write(png(WIDTH, HEIGHT, pixel))
    with open(os.path.join(out, "sprites.plist"), "w", encoding="utf-8") as f:
        f.write(plist())


if __name__ == "__main__":
    main()
