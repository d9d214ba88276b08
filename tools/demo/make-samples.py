#!/usr/bin/env python3
"""Writes the demo's sample files into a folder: two pictures, a text file, a broken picture,
a file for a preview handler and one for a preview handler that faults."""
import os, struct, sys, zlib


def png(path, w, h, pixel):
    raw = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def bmp(path, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(h)):
        line = b''.join(bytes(reversed(pixel(x, y))) for x in range(w))
        data += line + b'\0' * (row - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


NOTES = """Glintbox demo notes
==================

This text file is shown by a Lister plugin, TextView.wlx64, which
the demo loaded through Glintbox's Load plugin dialog (Ctrl+L).

Glintbox tries three viewers for every highlighted file, in order:
  1. the shell preview handler registered for its extension,
  2. the Lister plugin you picked,
  3. the file as a picture, scaled down to fit and centred.

The plugin declines anything but text, so pictures still show as
pictures. A file whose viewer fails shows its error in a red panel
along the bottom, and Glintbox goes on following ZTreeWin.
"""


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, 'sunset.png'), 640, 400,
        lambda x, y: (255 - y * 255 // 400 // 3, 90 + y * 120 // 400, 60 + x * 150 // 640))
    bmp(os.path.join(out, 'checker.bmp'), 320, 320,
        lambda x, y: (30, 60, 160) if (x // 40 + y // 40) % 2 else (240, 200, 40))
    with open(os.path.join(out, 'notes.txt'), 'w', encoding='utf-8', newline='\r\n') as f:
        f.write(NOTES)
    # The test suite's preview handler for .gbfile draws the file's first line.
    with open(os.path.join(out, 'report.gbfile'), 'w', encoding='utf-8', newline='\r\n') as f:
        f.write('Drawn by the preview handler registered for .gbfile\nsecond line\n')
    # And the one for .gbfaultinit faults while it is initialised with the file.
    with open(os.path.join(out, 'crash.gbfaultinit'), 'w', encoding='utf-8') as f:
        f.write('Its preview handler faults.\n')
    with open(os.path.join(out, 'broken.png'), 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + b'not really a picture' * 10)


if __name__ == '__main__':
    main()
