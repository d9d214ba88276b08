#!/usr/bin/env python3
"""Draws Glintbox's application icon and writes it as a multi-size .ico.

The icon is a rounded blue square with a white four-pointed glint. Run it again after a
change and commit the result: src/app/Glintbox.ico.
"""
import math
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
SAMPLES = 4


def inside_rounded_square(x, y):
    lo, hi, r = 0.5, 15.5, 3.2
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_glint(x, y):
    # Four points on the axes, joined by curves that pinch towards the centre.
    dx, dy = abs(x - 8.0), abs(y - 8.0)
    if dx > 6.0 or dy > 6.0:
        return False
    return math.sqrt(dx / 6.0) + math.sqrt(dy / 6.0) <= 1.0


def inside_spark(x, y):
    return (x - 12.0) ** 2 + (y - 4.0) ** 2 <= 1.1 ** 2


def shade(y):
    # Top to bottom: a lighter blue to a deeper one.
    t = y / 16.0
    top, bottom = (0x3A, 0x8D, 0xDE), (0x14, 0x4E, 0x9C)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def render(size):
    """Rows of (b, g, r, a), top row first, straight alpha."""
    unit = 16.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            square = glint = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * unit
                    y = (py + (sy + 0.5) / SAMPLES) * unit
                    if inside_rounded_square(x, y):
                        square += 1
                        if inside_glint(x, y) or inside_spark(x, y):
                            glint += 1
            n = SAMPLES * SAMPLES
            a = square / n
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            w = glint / square
            base = shade((py + 0.5) * unit)
            rgb = [round(c * (1 - w) + 255 * w) for c in base]
            row.append((rgb[2], rgb[1], rgb[0], round(a * 255)))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes(c for px in row for c in px) for row in reversed(rows))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def png_entry(size, rows):
    raw = b''.join(b'\0' + bytes(c for b, g, r, a in row for c in (r, g, b, a)) for row in rows)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main(path):
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'src/app/Glintbox.ico')
