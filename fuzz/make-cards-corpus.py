#!/usr/bin/env python3
"""Writes the card readers' seed corpus: the small programs of the cards' tests (a .NET-like
one, hostile headers), and fonts made from nothing: a TrueType face of a few tables, the same
in a collection and in a WOFF, and a raster font's resource table. Usage: make-cards-corpus.py OUT"""
import os
import runpy
import types
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
# The cards' tests make their programs with this script; its name is no module name.
programs = types.SimpleNamespace(**runpy.run_path(
    os.path.join(here, "..", "tests", "cards", "make-programs.py"), run_name="programs"))


def name_table(names):
    records, strings = b"", b""
    for name_id, text in names:
        data = text.encode("utf-16-be")
        records += struct.pack(">6H", 3, 1, 0x409, name_id, len(data), len(strings))
        strings += data
    return struct.pack(">3H", 0, len(names), 6 + len(records)) + records + strings


def cmap_table():
    # Format 4: A-Z and Cyrillic small letters, then the end segment.
    segments = [(0x41, 0x5A, 1 - 0x41), (0x430, 0x44F, 27 - 0x430), (0xFFFF, 0xFFFF, 1)]
    count = len(segments)
    body = struct.pack(">7H", 4, 16 + count * 8, 0, count * 2, 2, 0, 0)
    body += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    body += b"".join(struct.pack(">H", s[0]) for s in segments)
    body += b"".join(struct.pack(">h", s[2] if s[2] < 0x8000 else s[2] - 0x10000) for s in segments)
    body += b"\0\0" * count
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + body


def sfnt(tables):
    count = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, count, 16, 0, 0)
    at = 12 + 16 * count
    body = b""
    for tag, data in sorted(tables.items()):
        out += struct.pack(">4sIII", tag, 0, at + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def font():
    os2 = bytearray(96)
    struct.pack_into(">HH", os2, 0, 4, 700)
    struct.pack_into(">H", os2, 62, 1)
    return sfnt({b"name": name_table([(1, "Seed"), (2, "Bold Italic"), (5, "Version 1.0")]),
                 b"maxp": struct.pack(">IH", 0x5000, 60), b"cmap": cmap_table(),
                 b"OS/2": bytes(os2)})


def raster():
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 64)
    ne = bytearray(64)
    ne[0:2] = b"NE"
    struct.pack_into("<H", ne, 0x24, 64)
    table = struct.pack("<H", 4) + struct.pack("<HHI", 0x8008, 1, 0)
    table += struct.pack("<6H", 20, 16, 0, 0x8001, 0, 0) + struct.pack("<H", 0)
    fnt = bytearray(0x76 + 8)
    struct.pack_into("<H", fnt, 0, 0x300)
    fnt[6:12] = b"(c) me"
    struct.pack_into("<H", fnt, 68, 10)
    struct.pack_into("<H", fnt, 88, 13)
    struct.pack_into("<I", fnt, 105, 0x76)
    fnt[0x76:0x7B] = b"Seed\0"
    data = bytes(dos) + bytes(ne) + table
    return data + b"\0" * (320 - len(data)) + bytes(fnt)


def woff(data):
    count = struct.unpack_from(">H", data, 4)[0]
    entries = [struct.unpack_from(">4sIII", data, 12 + i * 16) for i in range(count)]
    end = 44 + 20 * count
    packed, records = b"", b""
    for tag, checksum, offset, length in entries:
        body = data[offset:offset + length]
        squeezed = zlib.compress(body)
        chosen = squeezed if len(squeezed) < len(body) else body
        records += struct.pack(">4sIIII", tag, end + len(packed), len(chosen), length, checksum)
        packed += chosen + b"\0" * (-len(chosen) % 4)
    return (struct.pack(">4s4sIHHIHHIIIII", b"wOFF", data[:4], end + len(packed), count, 0,
                        len(data), 1, 0, 0, 0, 0, 0, 0) + records + packed)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    face = font()
    files = {
        "clr.exe": programs.clr(),
        "delayed.exe": programs.delayed(),
        "looped-resources.dll": programs.looped_resources(),
        "sections.exe": programs.pe(b"\0" * 0x200, sections_claimed=65535),
        "seed.ttf": face,
        "seed.ttc": b"ttcf" + struct.pack(">HHII", 1, 0, 1, 16) +
                    sfnt({b"name": name_table([(1, "Seed")]), b"maxp": struct.pack(">IH", 0x5000, 1)}),
        "seed.woff": woff(face),
        "seed.fon": raster(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
