#!/usr/bin/env python3
"""Writes the pictures the picture tests decode, into the folder given."""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(path, width, height, rows, color_type=6, depth=8, extra=b''):
    """rows: one bytes object per row, without the filter byte."""
    raw = b''.join(b'\0' + row for row in rows)
    data = (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, color_type, 0, 0, 0)) +
            extra + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    # One solid colour, opaque.
    png(p('solid.png'), 200, 100, [bytes([255, 0, 0, 255]) * 200] * 100)
    # Solid colours larger than any box, one wider and one taller than its proportions.
    png(p('wide.png'), 2400, 600, [bytes([0, 160, 0, 255]) * 2400] * 600)
    png(p('tall.png'), 300, 1200, [bytes([0, 0, 160, 255]) * 300] * 1200)
    # Left half transparent, right half opaque blue.
    png(p('alpha.png'), 64, 64, [bytes([0, 0, 0, 0]) * 32 + bytes([0, 0, 255, 255]) * 32] * 64)
    # 16-bit grey, value 0x8000 everywhere.
    png(p('gray16.png'), 40, 30, [b'\x80\x00' * 40] * 30, color_type=0, depth=16)
    # One-pixel black and white columns: area averaging gives grey, sampling would not.
    png(p('stripes.png'), 3000, 2000,
        [bytes([0, 0, 0, 255, 255, 255, 255, 255]) * 1500] * 2000)
    # A header that claims 60000 x 60000 pixels in front of almost no data.
    png(p('huge.png'), 60000, 60000, [b''], color_type=6)
    with open(p('broken.png'), 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + os.urandom(64))
    with open(p('text.txt'), 'wb') as f:
        f.write(b'not a picture\r\n' * 10)


if __name__ == '__main__':
    main(sys.argv[1])
