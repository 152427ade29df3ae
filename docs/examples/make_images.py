#!/usr/bin/env python3
"""Writes the small PNG images the format examples use and
fonts/digits-binary.fnt (the binary form of fonts/digits.fnt), and prints the
Base64 text of the texture embedded in particles/ring.plist. Run from
anywhere; it writes beside itself."""
import base64
import gzip
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, pixel):
    """PNG bytes of an RGBA image; pixel(x, y) gives (r, g, b, a), y from the top."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def write(path, data):
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
WHITE = (255, 255, 255, 255)

write("ui/box.png", png(8, 8, lambda x, y: RED))
write("particles/spark.png", png(4, 4, lambda x, y: WHITE))
# Two 8 x 8 frames side by side: red on the left, green on the right.
halves = png(16, 8, lambda x, y: RED if x < 8 else GREEN)
write("sheets/sheet.png", halves)
write("armature/hero0.png", halves)
# Glyphs "0" and "1", 8 x 8 each, side by side.
write("fonts/digits.png", halves)

# The binary font: "BMF", version 3, then blocks of (type, little-endian size, data).
def block(kind, data):
    return bytes([kind]) + struct.pack("<I", len(data)) + data

info = struct.pack("<hBBHHBBBBBBB", 8, 0, 0, 100, 1, 1, 0, 0, 0, 0, 1, 1) + b"digits\0"
common = struct.pack("<HHHHIBBBB", 8, 8, 16, 8, 1, 0, 0, 0, 0)[:15]
pages = b"digits.png\0"
chars = b"".join(struct.pack("<IHHHHhhhBB", cid, x, 0, 8, 8, 0, 0, 9, 0, 15)
                 for cid, x in ((ord("0"), 0), (ord("1"), 8)))
kerning = struct.pack("<IIh", ord("1"), ord("0"), -1)
write("fonts/digits-binary.fnt",
      b"BMF\x03" + block(1, info) + block(2, common) + block(3, pages) + block(4, chars) + block(5, kerning))

print("textureImageData of particles/ring.plist:")
print(base64.b64encode(gzip.compress(png(2, 2, lambda x, y: WHITE), mtime=0)).decode())
