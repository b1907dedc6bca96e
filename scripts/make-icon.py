#!/usr/bin/env python3
"""Writes the program's 16 x 16 icon of 16 colours (4-bit palette PNG) from the
pixel map below, and the larger icons of the desktop's icon theme (32, 48, 128
and 256 pixels) drawn from data/icons/winmorvenix.svg, and the same pictures as
the Windows icon file (16, 32 and 48 pixels as bitmaps, 256 as PNG) that the
program and its installer carry. Run it after changing the map or the drawing;
the PNGs and the icon file are kept in the tree.
  scripts/make-icon.py [ICON_FOLDER [WINDOWS_FOLDER]]   (default data/icons data/windows)"""
import math
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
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


def write_png(path, kind, depth, header_extra, raw):
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", *header_extra, depth, kind, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


# The drawing holds rectangles (with rounded corners), circles and paths of
# straight strokes; each shape tells how much of a point it covers.
def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def segment_distance(px, py, ax, ay, bx, by, open_start, open_end):
    """Distance to a stroke's segment; a path's two ends are cut square (butt caps),
    its corners round."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    if (t < 0 and open_start) or (t > 1 and open_end):
        return math.inf
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shapes(svg_path):
    shapes = []
    for element in ElementTree.parse(svg_path).getroot().iter():
        tag = element.tag.split("}")[-1]
        get = lambda name, default="0": float(element.get(name, default))
        if tag == "rect":
            x, y, w, h, r = get("x"), get("y"), get("width"), get("height"), get("rx")

            def inside(px, py, x=x, y=y, w=w, h=h, r=r):
                cx = min(max(px, x + r), x + w - r)
                cy = min(max(py, y + r), y + h - r)
                return x <= px <= x + w and y <= py <= y + h and math.hypot(px - cx, py - cy) <= r + 1e-9
            shapes.append((inside, colour(element.get("fill"))))
        elif tag == "circle":
            cx, cy, r = get("cx"), get("cy"), get("r")
            shapes.append((lambda px, py, cx=cx, cy=cy, r=r: math.hypot(px - cx, py - cy) <= r,
                           colour(element.get("fill"))))
        elif tag == "path":
            points, x, y = [], 0.0, 0.0
            for command, value in re.findall(r"([MLVH])\s*([-\d.]+(?:[\s,]+[-\d.]+)?)", element.get("d")):
                numbers = [float(v) for v in re.split(r"[\s,]+", value.strip())]
                if command in "ML":
                    x, y = numbers
                elif command == "V":
                    y = numbers[0]
                else:
                    x = numbers[0]
                points.append((x, y))
            half = get("stroke-width", "1") / 2
            last = len(points) - 2
            segments = [(a, b, i == 0, i == last) for i, (a, b) in enumerate(zip(points, points[1:]))]
            shapes.append((lambda px, py, s=segments, half=half: min(
                segment_distance(px, py, *a, *b, first, end) for a, b, first, end in s) <= half,
                colour(element.get("stroke"))))
    return shapes


def draw(svg_path, size, path, samples=4):
    root = ElementTree.parse(svg_path).getroot()
    view = [float(v) for v in root.get("viewBox").split()]
    scale = view[2] / size
    drawing = shapes(svg_path)
    rows = []
    for row in range(size):
        rgba = b""
        for column in range(size):
            red = green = blue = alpha = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    px = view[0] + (column + (sx + 0.5) / samples) * scale
                    py = view[1] + (row + (sy + 0.5) / samples) * scale
                    for inside, rgb in reversed(drawing):  # the topmost shape that covers it
                        if inside(px, py):
                            red, green, blue, alpha = red + rgb[0], green + rgb[1], blue + rgb[2], alpha + 1
                            break
            n = samples * samples
            if alpha:
                rgba += bytes((round(red / alpha), round(green / alpha), round(blue / alpha), round(255 * alpha / n)))
            else:
                rgba += bytes(4)
        rows.append(rgba)
    write_png(path, 6, 8, (size, size), b"".join(b"\0" + rgba for rgba in rows))
    return rows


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
    return [b"".join(bytes(PALETTE[k]) + (b"\0" if k == "." else b"\xff") for k in row) for row in PIXELS]


def bitmap_entry(rows):
    """An icon image as Windows' older tools read it: a 32-bit bitmap, bottom row
    first, with its transparency mask (one bit a pixel, rows of whole 32-bit words)
    after it."""
    size = len(rows)
    mask_row = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, size * size * 4 + size * mask_row, 0, 0, 0, 0)
    pixels = b"".join(b"".join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, len(row), 4))
                      for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x in range(size):
            bits = bits << 1 | (row[4 * x + 3] == 0)
        bits <<= mask_row * 8 - size
        mask += bits.to_bytes(mask_row, "big")
    return header + pixels + mask


def write_ico(path, entries):
    """entries: (size, image bytes) in order; 256 pixels is written as 0."""
    data = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(data) + 16 * len(entries)
    for size, image in entries:
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(data + b"".join(image for _, image in entries))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "data/icons"
    windows = sys.argv[2] if len(sys.argv) > 2 else "data/windows"
    pictures = {16: main(os.path.join(folder, "winmorvenix-16.png"))}
    for size in (32, 48, 128, 256):
        pictures[size] = draw(os.path.join(folder, "winmorvenix.svg"), size,
                              os.path.join(folder, f"winmorvenix-{size}.png"))
    with open(os.path.join(folder, "winmorvenix-256.png"), "rb") as png:
        large = png.read()
    os.makedirs(windows, exist_ok=True)
    write_ico(os.path.join(windows, "winmorvenix.ico"),
              [(size, bitmap_entry(pictures[size])) for size in (16, 32, 48)] + [(256, large)])
