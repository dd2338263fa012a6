#!/usr/bin/env python3
"""Draws the application logo: a five-pointed star in dark blue on a transparent square.

Writes a 512x512 8-bit RGBA PNG with an sRGB marker. The star keeps about 100 pixels of free
margin on each side; its edges are smoothed by sampling each pixel 4x4 times.

Usage: make_app_icon.py OUTPUT.png
"""

import math
import struct
import sys
import zlib

SIZE = 512
MARGIN = 100
COLOUR = (29, 25, 136)
SAMPLES = 4


def star_polygon():
    centre = SIZE / 2
    outer = SIZE / 2 - MARGIN
    inner = outer * 0.45
    # Lower the centre a little so the star's bounding box sits in the middle of the square.
    top = outer
    bottom = outer * math.cos(math.pi / 5)
    cy = centre + (top - bottom) / 2
    points = []
    for i in range(10):
        radius = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((centre + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def inside(points, x, y):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    points = star_polygon()
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    x0, x1 = int(min(xs)) - 1, int(max(xs)) + 2
    y0, y1 = int(min(ys)) - 1, int(max(ys)) + 2
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            alpha = 0
            if x0 <= x < x1 and y0 <= y < y1:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(points, x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                            hits += 1
                alpha = round(255 * hits / (SAMPLES * SAMPLES))
            if alpha:
                rows.extend((*COLOUR, alpha))
            else:
                rows.extend((0, 0, 0, 0))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"sRGB", b"\x00")  # rendering intent: perceptual
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
