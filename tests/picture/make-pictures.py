#!/usr/bin/env python3
"""Writes the pictures the picture tests decode, into the folder given.

make-pictures.py FOLDER            the pictures written from scratch
make-pictures.py --exif IN OUT     OUT: the JPEG IN with an EXIF segment of known items
make-pictures.py --camera IN THUMB ORIENTATION OUT
                                   OUT: the JPEG IN with an EXIF segment as a camera writes
                                   it: the Orientation tag and the JPEG THUMB as thumbnail
"""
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


def ifd(entries, offset, next_ifd=0):
    """A little-endian TIFF IFD at offset: (tag, type, count, value bytes) entries, values
    longer than four bytes placed right after it."""
    data_at = offset + 2 + 12 * len(entries) + 4
    table, data = struct.pack('<H', len(entries)), b''
    for tag, kind, count, value in sorted(entries):
        if len(value) <= 4:
            table += struct.pack('<HHI', tag, kind, count) + value.ljust(4, b'\0')
        else:
            table += struct.pack('<HHII', tag, kind, count, data_at + len(data))
            data += value + b'\0' * (len(value) % 2)
    return table + struct.pack('<I', next_ifd) + data


ASCII, SHORT, LONG, RATIONAL, BYTE = 2, 3, 4, 5, 1


def text(s):
    return (ASCII, len(s) + 1, s.encode() + b'\0')


def rationals(*pairs):
    return (RATIONAL, len(pairs), b''.join(struct.pack('<II', n, d) for n, d in pairs))


def exif():
    """TIFF header, IFD0 (maker, model, orientation 6), the EXIF IFD (exposure 1/250 s,
    f/2.8, taken 2021-05-01 14:03:22, focal length 50 mm) and the GPS IFD (48 51 29.5 N,
    2 17 40.2 E)."""
    def entries(items):
        return [(tag,) + value for tag, value in items]
    exif_items = entries([(33434, rationals((1, 250))), (33437, rationals((28, 10))),
                          (36867, text('2021:05:01 14:03:22')), (37386, rationals((50, 1)))])
    gps_items = entries([(0, (BYTE, 4, bytes([2, 2, 0, 0]))), (1, text('N')),
                         (2, rationals((48, 1), (51, 1), (2950, 100))), (3, text('E')),
                         (4, rationals((2, 1), (17, 1), (4020, 100)))])

    def ifd0(exif_at, gps_at):
        return ifd(entries([(271, text('Glintbox Optics')), (272, text('Fixture One')),
                            (274, (SHORT, 1, struct.pack('<H', 6))),
                            (34665, (LONG, 1, struct.pack('<I', exif_at))),
                            (34853, (LONG, 1, struct.pack('<I', gps_at)))]), 8)
    exif_at = 8 + len(ifd0(0, 0))
    exif_ifd = ifd(exif_items, exif_at)
    gps_at = exif_at + len(exif_ifd)
    return (b'II*\0' + struct.pack('<I', 8) + ifd0(exif_at, gps_at) + exif_ifd +
            ifd(gps_items, gps_at))


def add_exif(source, target):
    with open(source, 'rb') as f:
        jpeg = f.read()
    app1 = b'Exif\0\0' + exif()
    with open(target, 'wb') as f:
        f.write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])


def add_camera_exif(source, thumb, orientation, target):
    with open(source, 'rb') as f:
        jpeg = f.read()
    with open(thumb, 'rb') as f:
        thumbnail = f.read()
    ifd0 = ifd([(274, SHORT, 1, struct.pack('<H', orientation))], 8)
    ifd1_at = 8 + len(ifd0)
    # IFD1 names the thumbnail, which follows it; its size is known before its offset.
    ifd1_size = len(ifd([(513, LONG, 1, b'\0' * 4), (514, LONG, 1, b'\0' * 4)], ifd1_at))
    ifd1 = ifd([(513, LONG, 1, struct.pack('<I', ifd1_at + ifd1_size)),
                (514, LONG, 1, struct.pack('<I', len(thumbnail)))], ifd1_at)
    ifd0 = ifd([(274, SHORT, 1, struct.pack('<H', orientation))], 8, next_ifd=ifd1_at)
    app1 = b'Exif\0\0' + b'II*\0' + struct.pack('<I', 8) + ifd0 + ifd1 + thumbnail
    with open(target, 'wb') as f:
        f.write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])


def cut(source, target, fraction):
    """The first part of a file, as a download or a copy that broke off leaves it."""
    data = open(source, 'rb').read()
    with open(target, 'wb') as f:
        f.write(data[:int(len(data) * fraction)])


def claim(source, target, width, height):
    """A JPEG whose frame header claims another size than its data holds."""
    data = bytearray(open(source, 'rb').read())
    at = 2
    while data[at] == 0xFF and data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + struct.unpack('>H', data[at + 2:at + 4])[0]
    data[at + 5:at + 9] = struct.pack('>HH', height, width)
    with open(target, 'wb') as f:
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
    # 8-bit RGB at 300 DPI with three text chunks: plain, Latin-1 and two lines.
    texts = (chunk(b'tEXt', b'Title\0A test picture') +
             chunk(b'tEXt', b'Comment\0Caf\xe9 au lait') +
             chunk(b'tEXt', b'Description\0Line one\nLine two') +
             chunk(b'pHYs', struct.pack('>IIB', 11811, 11811, 1)))
    png(p('text.png'), 64, 32, [bytes([0, 128, 255]) * 64] * 32, color_type=2, extra=texts)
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
    if sys.argv[1] == '--cut':
        cut(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif sys.argv[1] == '--claim':
        claim(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == '--exif':
        add_exif(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == '--camera':
        add_camera_exif(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    else:
        main(sys.argv[1])
