#!/usr/bin/env python3
"""Writes the program's 16 x 16 icon of 16 colours (4-bit palette PNG) from the
pixel map below. Run it after changing the map; the PNG is kept in the tree."""
import struct
import sys
import zlib

PIXELS = """
................
.KKKKKKKKKKKKKK.
.KBBBBBBBBBBBBK.
.KBWBBBBBBBWBBK.
.KBWWBBBBBWWBBK.
.KBWBWBBBWBWBBK.
.KBWBBWBWBBWBBK.
.KBWBBBWBBBWBBK.
.KBWBBBBBBBWBBK.
.KBWBBBBBBBWBBK.
.KBBBBBBBBBBBBK.
.KGGGGGGGGGGGGK.
.KGgGrGGGGGGGGK.
.KGGGGGGGGGGGGK.
.KKKKKKKKKKKKKK.
................
""".split()

PALETTE = {  # index order; '.' is transparent
    ".": (0, 0, 0), "K": (32, 32, 48), "B": (0, 64, 160), "W": (255, 255, 255),
    "G": (192, 192, 192), "g": (0, 200, 0), "r": (220, 0, 0),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main(path):
    keys = list(PALETTE)
    index = {k: i for i, k in enumerate(keys)}
    raw = b""
    for row in PIXELS:
        assert len(row) == 16, row
        raw += b"\0" + bytes((index[a] << 4) | index[b] for a, b in zip(row[::2], row[1::2]))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(PALETTE[k]) for k in keys))
    png += chunk(b"tRNS", b"\0")
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "data/icons/winmorvenix-16.png")
