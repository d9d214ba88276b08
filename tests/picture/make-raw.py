#!/usr/bin/env python3
"""Writes camera RAW files around a JPEG, as cameras lay them out (the sensor data left out),
a PSD saved without its composite image, and broken copies of pictures.

make-raw.py raw KIND JPEG ORIENTATION OUT   OUT: a RAW of KIND holding JPEG as its preview
    KIND: nef (TIFF, sensor IFD of CFA data, the preview in a SubIFD), cr2 (Canon's signature,
    the preview as the first directory's strip), dng (DNGVersion, the preview as a SubIFD's
    strip), rw2 (Panasonic's signature, the preview as tag 46's value), orf (Olympus's
    signature, the preview in the maker note), raf (Fujifilm's header), cr3 (Canon's boxes),
    tiff (a plain TIFF strip: no RAW), loop (a directory that names itself as the next one),
    beyond (every offset past the end of the file)
make-raw.py psd-thumb THUMB WIDTH HEIGHT OUT  a PSD without composite, THUMB as its thumbnail
make-raw.py cut IN OUT FRACTION               the first FRACTION of IN
make-raw.py corrupt IN OUT                    IN with bytes past its header scrambled
"""
import struct
import sys

SHORT, LONG, UNDEFINED, ASCII = 3, 4, 7, 2


class Tiff:
    """A little-endian TIFF laid out in order: header, directories, then data blocks."""

    def __init__(self, magic=b'II*\0'):
        self.magic = magic
        self.blobs = []

    def ifd(self, entries, next_ifd=0):
        """entries: (tag, type, count, value); value an int or bytes (placed as a blob)."""
        return {'entries': entries, 'next': next_ifd}


def entry_bytes(tag, typ, count, value):
    return struct.pack('<HHI', tag, typ, count) + value


def build_tiff(magic, directories, blobs, head_extra=b''):
    """directories: list of lists of (tag, type, count, value|('blob', i)|('ifd', j)).
    IFD 0 is the first directory; each links to none unless 'next' is given in the tuple list
    as (None, 'next', j)."""
    header = 8 + len(head_extra)
    # directory sizes
    sizes = [2 + 12 * len([e for e in d if e[0] is not None]) + 4 for d in directories]
    offsets = []
    at = header
    for size in sizes:
        offsets.append(at)
        at += size
    blob_offsets = []
    for blob in blobs:
        if at % 2:
            at += 1
        blob_offsets.append(at)
        at += len(blob)
    out = bytearray(magic + struct.pack('<I', offsets[0]) + head_extra)
    for d, off in zip(directories, offsets):
        assert len(out) == off
        real = [e for e in d if e[0] is not None]
        nxt = 0
        for e in d:
            if e[0] is None:
                nxt = e[2] if e[1] == 'raw' else offsets[e[2]]
        out += struct.pack('<H', len(real))
        for tag, typ, count, value in sorted(real, key=lambda e: e[0]):
            if isinstance(value, tuple):
                kind, i = value
                v = blob_offsets[i] if kind == 'blob' else offsets[i] if kind == 'ifd' else i
                out += entry_bytes(tag, typ, count, struct.pack('<I', v))
            elif typ == SHORT:
                out += entry_bytes(tag, typ, count, struct.pack('<HH', value, 0))
            else:
                out += entry_bytes(tag, typ, count, struct.pack('<I', value))
        out += struct.pack('<I', nxt)
    for blob, off in zip(blobs, blob_offsets):
        out += b'\0' * (off - len(out))
        out += blob
    return bytes(out)


def raw(kind, jpeg, orientation):
    sensor = b'\x55' * 256
    thumb_strip = b'\x10' * 64
    if kind == 'nef':
        dirs = [[(254, LONG, 1, 1), (256, LONG, 1, 8), (257, LONG, 1, 8), (259, SHORT, 1, 1),
                 (271, ASCII, 18, ('blob', 2)), (273, LONG, 1, ('blob', 1)),
                 (274, SHORT, 1, orientation), (279, LONG, 1, len(thumb_strip)),
                 (330, LONG, 2, ('blob', 3))],
                [(254, LONG, 1, 1), (259, SHORT, 1, 6), (513, LONG, 1, ('blob', 0)),
                 (514, LONG, 1, len(jpeg))],
                [(254, LONG, 1, 0), (256, LONG, 1, 16), (257, LONG, 1, 16), (259, SHORT, 1, 1),
                 (262, SHORT, 1, 32803), (273, LONG, 1, ('blob', 4)), (279, LONG, 1, len(sensor))]]
        blobs = [jpeg, thumb_strip, b'NIKON CORPORATION\0', b'', sensor]
        out = build_tiff(b'II*\0', dirs, blobs)
        # the SubIFD offsets, written into blob 3's place: two LONGs
        return fix_subifds(out, dirs, blobs)
    if kind == 'cr2':
        dirs = [[(259, SHORT, 1, 6), (271, ASCII, 6, ('blob', 1)), (273, LONG, 1, ('blob', 0)),
                 (274, SHORT, 1, orientation), (279, LONG, 1, len(jpeg)), (None, 'next', 1)],
                [(259, SHORT, 1, 6), (513, LONG, 1, ('blob', 2)), (514, LONG, 1, 64)]]
        return build_tiff(b'II*\0', dirs, [jpeg, b'Canon\0', b'\xff\xd8' + b'\0' * 62],
                          head_extra=b'CR\x02\0\0\0\0\0')
    if kind == 'dng':
        dirs = [[(254, LONG, 1, 1), (259, SHORT, 1, 1), (273, LONG, 1, ('blob', 1)),
                 (274, SHORT, 1, orientation), (279, LONG, 1, 64), (330, LONG, 1, ('ifd', 1)),
                 (50706, UNDEFINED, 4, 0x00000401)],
                [(254, LONG, 1, 1), (259, SHORT, 1, 7), (273, LONG, 1, ('blob', 0)),
                 (279, LONG, 1, len(jpeg))]]
        return build_tiff(b'II*\0', dirs, [jpeg, thumb_strip])
    if kind == 'rw2':
        dirs = [[(46, UNDEFINED, len(jpeg), ('blob', 0)), (274, SHORT, 1, orientation)]]
        return build_tiff(b'IIU\0', dirs, [jpeg])
    if kind == 'orf':
        # maker note: "OLYMPUS\0II\3\0", its directory at 12 with tag 0x2020 pointing to the
        # camera settings directory, which names the preview; offsets from the note's start
        settings_at = 12 + 2 + 12 + 4
        preview_at = settings_at + 2 + 24 + 4
        note = (b'OLYMPUS\0II\x03\0' + struct.pack('<H', 1) +
                entry_bytes(0x2020, 13, 1, struct.pack('<I', settings_at)) + struct.pack('<I', 0) +
                struct.pack('<H', 2) + entry_bytes(0x0101, LONG, 1, struct.pack('<I', preview_at)) +
                entry_bytes(0x0102, LONG, 1, struct.pack('<I', len(jpeg))) + struct.pack('<I', 0))
        assert len(note) == preview_at
        note += jpeg
        dirs = [[(274, SHORT, 1, orientation), (34665, LONG, 1, ('ifd', 1))],
                [(37500, UNDEFINED, len(note), ('blob', 0))]]
        return build_tiff(b'IIRO', dirs, [note])
    if kind == 'raf':
        head = bytearray(b'FUJIFILMCCD-RAW 0201FF383501' + b'\0' * 72)
        struct.pack_into('>II', head, 84, len(head), len(jpeg))
        return bytes(head) + jpeg
    if kind == 'cr3':
        def box(kind, body):
            return struct.pack('>I', 8 + len(body)) + kind + body
        cmt1 = build_tiff(b'II*\0', [[(274, SHORT, 1, orientation)]], [])
        uuid = bytes.fromhex('85c0b687820f11e08111f4ce462b6a48')
        ftyp = box(b'ftyp', b'crx \0\0\0\x01crx isom')
        def moov(offset):
            stsz = box(b'stsz', struct.pack('>III', 0, len(jpeg), 1))
            co64 = box(b'co64', struct.pack('>IIQ', 0, 1, offset))
            trak = box(b'trak', box(b'mdia', box(b'minf', box(b'stbl', stsz + co64))))
            return box(b'moov', box(b'uuid', uuid + box(b'CMT1', cmt1)) + trak)
        size = len(ftyp) + len(moov(0)) + 8
        return ftyp + moov(size) + box(b'mdat', jpeg)
    if kind == 'tiff':
        dirs = [[(256, LONG, 1, 8), (257, LONG, 1, 8), (259, SHORT, 1, 1), (262, SHORT, 1, 2),
                 (273, LONG, 1, ('blob', 0)), (279, LONG, 1, 192)]]
        return build_tiff(b'II*\0', dirs, [b'\x80' * 192])
    if kind == 'loop':
        dirs = [[(262, SHORT, 1, 32803), (330, LONG, 1, ('ifd', 0)), (None, 'next', 1)],
                [(513, LONG, 1, ('blob', 0)), (514, LONG, 1, len(jpeg)), (None, 'next', 0)]]
        return build_tiff(b'II*\0', dirs, [jpeg])
    if kind == 'beyond':
        far = 0x7FFFFFF0
        dirs = [[(262, SHORT, 1, 32803), (330, LONG, 1, ('raw', far)), (513, LONG, 1, ('raw', far)),
                 (514, LONG, 1, len(jpeg)), (46, UNDEFINED, len(jpeg), ('raw', far)),
                 (34665, LONG, 1, ('raw', far)), (None, 'raw', far)]]
        return build_tiff(b'II*\0', dirs, [])
    raise SystemExit('unknown kind ' + kind)


def fix_subifds(out, dirs, blobs):
    """Rebuild the NEF with blob 3 holding the offsets of directories 1 and 2."""
    sizes = [2 + 12 * len(d) + 4 for d in dirs]
    offsets = [8, 8 + sizes[0], 8 + sizes[0] + sizes[1]]
    blobs = list(blobs)
    blobs[3] = struct.pack('<II', offsets[1], offsets[2])
    return build_tiff(b'II*\0', dirs, blobs)


def psd_without_composite(thumb, width, height):
    def resource(rid, data):
        body = b'8BIM' + struct.pack('>H', rid) + b'\0\0' + struct.pack('>I', len(data)) + data
        return body + (b'\0' if len(data) % 2 else b'')
    # version info: version, hasRealMergedData = 0, writer and reader names, file version
    version = struct.pack('>IB', 1, 0) + struct.pack('>I', 0) + struct.pack('>I', 0) + struct.pack('>I', 1)
    thumb_head = struct.pack('>IIIIIIHH', 1, 0, 0, 0, 0, len(thumb), 24, 1)
    resources = resource(1057, version) + resource(1036, thumb_head + thumb)
    header = b'8BPS' + struct.pack('>H', 1) + b'\0' * 6 + struct.pack('>HIIHH', 3, height, width, 8, 3)
    # the merged data as Photoshop writes it then: white, stored plainly
    data = struct.pack('>H', 0) + b'\xff' * (width * height * 3)
    return header + struct.pack('>I', 0) + struct.pack('>I', len(resources)) + resources + \
        struct.pack('>I', 0) + data


def main(args):
    if args[0] == 'raw':
        kind, jpeg, orientation, out = args[1], open(args[2], 'rb').read(), int(args[3]), args[4]
        data = raw(kind, jpeg, orientation)
    elif args[0] == 'psd-thumb':
        data = psd_without_composite(open(args[1], 'rb').read(), int(args[2]), int(args[3]))
        out = args[4]
    elif args[0] == 'cut':
        whole = open(args[1], 'rb').read()
        data, out = whole[:int(len(whole) * float(args[3]))], args[2]
    elif args[0] == 'corrupt':
        data = bytearray(open(args[1], 'rb').read())
        for i in range(64, len(data), 5):
            data[i] ^= 0xA5
        data, out = bytes(data), args[2]
    else:
        raise SystemExit(__doc__)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(sys.argv[1:])
