#!/usr/bin/env python3
"""Programs that a compiler does not make: a .NET-like one (a CLR header and metadata root,
a reproducible-build stamp) and hostile ones, each a PE32+ file of one section.
Usage: make-programs.py OUT_DIR"""
import os
import struct
import sys

SECTION_RVA = 0x1000
RAW_AT = 0x200


def pe(section=b"", dirs=None, sections_claimed=1, stamp=0x5F5E1000, lfanew=64,
       characteristics=0x0022, subsystem=3, dll_characteristics=0x0160):
    dirs = dirs or {}
    raw = section + b"\0" * (-len(section) % 0x200)
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, lfanew)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x8664, sections_claimed, stamp, 0, 0, 240,
                       characteristics)
    opt = bytearray(240)
    struct.pack_into("<HBB", opt, 0, 0x20B, 14, 0)
    struct.pack_into("<Q", opt, 24, 0x140000000)
    struct.pack_into("<II", opt, 32, 0x1000, 0x200)          # alignments
    struct.pack_into("<I", opt, 56, SECTION_RVA + 0x1000)   # size of image
    struct.pack_into("<I", opt, 60, RAW_AT)                 # size of headers
    struct.pack_into("<HH", opt, 68, subsystem, dll_characteristics)
    struct.pack_into("<I", opt, 108, 16)
    for index, (rva, size) in dirs.items():
        struct.pack_into("<II", opt, 112 + index * 8, rva, size)
    table = struct.pack("<8sIIIIIIHHI", b".text", 0x1000, SECTION_RVA, len(raw), RAW_AT, 0, 0,
                        0, 0, 0x40000040)
    headers = bytes(dos) + coff + bytes(opt) + table
    if lfanew != 64:
        headers = bytes(dos)
    return headers + b"\0" * (RAW_AT - len(headers)) + raw


def clr():
    body = bytearray(0x300)
    # The CLR header, and the metadata root it points to with the runtime's version.
    struct.pack_into("<IHHIII", body, 0, 72, 2, 5, SECTION_RVA + 0x100, 0x40, 1)
    version = b"v4.0.30319\0\0"
    struct.pack_into("<IHHII", body, 0x100, 0x424A5342, 1, 1, 0, len(version))
    body[0x110:0x110 + len(version)] = version
    # One debug entry: the time stamp is a hash of the build (IMAGE_DEBUG_TYPE_REPRO).
    struct.pack_into("<IIHHIIII", body, 0x200, 0, 0xA1B2C3D4, 0, 0, 16, 0, 0, 0)
    return pe(bytes(body), {14: (SECTION_RVA, 72), 6: (SECTION_RVA + 0x200, 28)},
              stamp=0xA1B2C3D4)


def looped_resources():
    body = bytearray(0x40)
    # The root directory has one entry, of type 16 (version), whose subdirectory is the root.
    struct.pack_into("<IIHHHH", body, 0, 0, 0, 0, 0, 0, 1)
    struct.pack_into("<II", body, 16, 16, 0x80000000)
    return pe(bytes(body), {2: (SECTION_RVA, 0x40)}, characteristics=0x2022)


def delayed():
    body = bytearray(0x200)
    # One library loaded on first call (the descriptor in offsets, attribute 1), then the end.
    struct.pack_into("<8I", body, 0, 1, SECTION_RVA + 0x100, 0, 0, 0, 0, 0, 0)
    body[0x100:0x109] = b"late.dll\0"
    return pe(bytes(body), {13: (SECTION_RVA, 64)})


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "clr.exe": clr(),
        "delayed.exe": delayed(),
        "looped-resources.dll": looped_resources(),
        "sections-65535.exe": pe(b"\0" * 0x200, sections_claimed=65535),
        "imports-past-end.exe": pe(b"\0" * 0x200, {1: (0x7FFF0000, 20)}),
        "header-past-end.exe": pe(lfanew=0x7FFFFFF0),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
