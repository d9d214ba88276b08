#!/usr/bin/env python3
"""Writes the EXIF reader's seed corpus: JPEG headers with EXIF segments as cameras and
phones write them, in both byte orders, and broken ones."""
import os, struct, sys


def tiff(order, orientation, thumb=b''):
    e = '<' if order == b'II' else '>'
    ifd0 = struct.pack(e + 'H', 1) + struct.pack(e + 'HHI', 274, 3, 1)
    ifd0 += struct.pack(e + 'H', orientation) + b'\0\0'
    ifd1_at = 8 + len(ifd0) + 4
    ifd0 += struct.pack(e + 'I', ifd1_at if thumb else 0)
    body = order + struct.pack(e + 'HI', 42, 8) + ifd0
    if thumb:
        data_at = ifd1_at + 2 + 2 * 12 + 4
        body += (struct.pack(e + 'H', 2) + struct.pack(e + 'HHII', 513, 4, 1, data_at) +
                 struct.pack(e + 'HHII', 514, 4, 1, len(thumb)) + struct.pack(e + 'I', 0) + thumb)
    return body


def jpeg(t, sof=(600, 400)):
    app1 = b'Exif\0\0' + t
    out = b'\xff\xd8\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0'
    out += b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1
    out += b'\xff\xc0' + struct.pack('>HBHHB', 11, 8, sof[1], sof[0], 3) + b'\x01\x22\x00' * 1
    return out + b'\xff\xda\x00\x02'


out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus-exif')
os.makedirs(out, exist_ok=True)
thumb = b'\xff\xd8\xff\xd9'
seeds = {
    'le6': jpeg(tiff(b'II', 6)),
    'be8': jpeg(tiff(b'MM', 8)),
    'thumb3': jpeg(tiff(b'II', 3, thumb)),
    'thumb-be': jpeg(tiff(b'MM', 5, thumb)),
    'cut': jpeg(tiff(b'II', 6, thumb))[:40],
    'no-exif': b'\xff\xd8\xff\xe0\x00\x04JF\xff\xda',
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
