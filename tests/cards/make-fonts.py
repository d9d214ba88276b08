#!/usr/bin/env python3
"""Fonts that the system does not ship, made from ones it does: a collection of two faces,
a WOFF, a font cut short and one without the tables of its glyphs. Usage: make-fonts.py OUT_DIR FIRST.ttf SECOND.ttf"""
import os
import struct
import sys
import zlib


def tables(data):
    count = struct.unpack_from(">H", data, 4)[0]
    for i in range(count):
        tag, checksum, offset, length = struct.unpack_from(">4sIII", data, 12 + i * 16)
        yield tag, checksum, data[offset:offset + length]


def collection(fonts):
    header = 12 + 4 * len(fonts)
    directories = [12 + 16 * len(list(tables(f))) for f in fonts]
    at = header + sum(directories)
    offsets, heads, bodies = [], [], b""
    face_at = header
    for font, size in zip(fonts, directories):
        offsets.append(face_at)
        face_at += size
        entries = list(tables(font))
        head = bytearray(font[:12])
        for tag, checksum, body in entries:
            head += struct.pack(">4sIII", tag, checksum, at + len(bodies), len(body))
            bodies += body + b"\0" * (-len(body) % 4)
        heads.append(bytes(head))
    return (b"ttcf" + struct.pack(">HHI", 1, 0, len(fonts)) +
            b"".join(struct.pack(">I", o) for o in offsets) + b"".join(heads) + bodies)


def woff(font):
    entries = list(tables(font))
    directory_end = 44 + 20 * len(entries)
    packed, records = b"", b""
    for tag, checksum, body in entries:
        squeezed = zlib.compress(body, 9)
        data = squeezed if len(squeezed) < len(body) else body
        records += struct.pack(">4sIIII", tag, directory_end + len(packed), len(data), len(body),
                               checksum)
        packed += data + b"\0" * (-len(data) % 4)
    total = 12 + 16 * len(entries) + sum((len(b) + 3) & ~3 for _, _, b in entries)
    header = struct.pack(">4s4sIHHIHHIIIII", b"wOFF", font[:4], directory_end + len(packed),
                         len(entries), 0, total, 1, 0, 0, 0, 0, 0, 0)
    return header + records + packed


def without_outlines(font):
    """The font's names and character map, without the tables that its glyphs need."""
    kept = [(t, c, b) for t, c, b in tables(font) if t in (b"name", b"maxp", b"cmap", b"OS/2")]
    out = font[:4] + struct.pack(">HHHH", len(kept), 0, 0, 0)
    at = 12 + 16 * len(kept)
    body = b""
    for tag, checksum, data in kept:
        out += struct.pack(">4sIII", tag, checksum, at + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def main():
    out, first, second = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    fonts = [open(first, "rb").read(), open(second, "rb").read()]
    files = {
        "collection.ttc": collection(fonts),
        "packed.woff": woff(fonts[1]),
        "cut.ttf": fonts[0][:len(fonts[0]) // 3],
        "no-outlines.ttf": without_outlines(fonts[0]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
