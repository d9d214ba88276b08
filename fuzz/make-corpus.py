#!/usr/bin/env python3
"""Writes the seed corpus: valid and broken pamphlets."""
import os, struct, sys

def checksum(b):
    s = 0
    for x in b:
        s = (((s << 1) | (s >> 15)) & 0xFFFF)
        s = (s + x) & 0xFFFF
    return s

def pamphlet(seq=1, hwnd=0x10010, cmd=b'\0', ch=b'\0', bs=3, block=b'', strings=(b'C:\\a.txt', b'', b'entry')):
    h = struct.pack('<HI', seq, hwnd) + b'H' + b'S' + cmd + ch + b'P' + bytes([bs, 2]) + b'T'
    body = h + block.ljust(max(bs - 3, 0), b'\0')[:max(bs - 3, 0)]
    for s in strings:
        body += s + b'\0'
    return body + struct.pack('<HH', checksum(body), seq)

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus')
os.makedirs(out, exist_ok=True)
valid = pamphlet()
seeds = {
    'example21': bytes(11) + b'\x03' + bytes(5) + b'\x60\x00\x00\x00',
    'valid': valid,
    'unicode': pamphlet(strings=('C:\\Bilder\\Ærø – 東京.png'.encode(), 'D:\\x'.encode(), b'e')),
    'command': pamphlet(cmd=b'^', ch=b'F'),
    'block': pamphlet(bs=9, block=b'\0\1\0\2\0\3'),
    'badsum': valid[:-4] + b'\xff\xff' + valid[-2:],
    'badseq': valid[:-2] + b'\x09\x00',
    'cut13': valid[:13],
    'cut17': pamphlet(strings=(b'', b'', b''))[:17],
    'blocksize2': pamphlet(bs=2),
    'badutf8': pamphlet(strings=(b'\xc3\x28\xe2\x82', b'\xf0\x9f\x98', b'\xff')),
    'trailing': valid + b'junk',
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
