#!/usr/bin/python3
"""Writes large_10000x10001.png: a valid, all-black one-bit PNG of 10000 x 10001
pixels (just over 100 megapixels) in a few kilobytes, for the decoder's pixel
limit.

Usage: /usr/bin/python3 make_large_png.py <output folder>
"""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 10000, 10001


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    row = b"\x00" + bytes((WIDTH + 7) // 8)  # filter byte, then one bit per pixel
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 1, 0, 0, 0, 0)  # 1-bit greyscale
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(row * HEIGHT, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(sys.argv[1], "large_10000x10001.png"), "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
