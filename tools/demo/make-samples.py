#!/usr/bin/env python3
"""Writes the demo's sample files into a folder: two pictures, a text file, a C++ source, a
binary data file, a small project folder, a broken picture, a file for a preview handler and
one for a preview handler that faults, a zip and a gzipped log."""
import gzip, os, struct, sys, zipfile, zlib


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
===================

This text file is shown by a Lister plugin, TextView.wlx64, which
the demo loaded through Glintbox's Load plugin dialog (Ctrl+L).

Glintbox tries four viewers for every highlighted file, in order:
  1. the shell preview handler registered for its extension,
  2. the Lister plugin you picked,
  3. the file as a picture, scaled down to fit and centred,
  4. its own viewer: text with colours by language, hex for any
     other file, and a card for a folder, an empty file or a file
     that cannot be opened.

The plugin declines anything but plain text, so pictures still show
as pictures, and source files and binaries go on to Glintbox's own
viewer. A file whose viewer fails shows its error in a red panel
along the bottom, and Glintbox goes on following ZTreeWin.
"""

# Shown in colour by Glintbox's own text view: comments, preprocessor lines, keywords,
# strings and numbers each have a colour of their own.
SOURCE = r"""// Counts the words in the files named on the command line, like wc -w.
#include <cctype>
#include <fstream>
#include <iostream>

namespace {

constexpr char kUsage[] = "usage: wordcount FILE...\n";

// A word is a run of characters that are not white space.
long long CountWords(std::istream& in) {
  long long words = 0;
  bool inWord = false;
  for (char c; in.get(c);) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  long long total = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::cerr << argv[i] << ": cannot open\n";
      continue;
    }
    const long long words = CountWords(file);
    std::cout << words << '\t' << argv[i] << '\n';
    total += words;
  }
  if (argc > 2) std::cout << total << "\ttotal\n";
  return 0;
}
"""


# A weather station's log: a header, a table of station names and fixed-size records. No
# viewer takes it, and its NULs and high bytes are not text, so Glintbox shows it in hex.
def sensor_log():
    stations = [b'north-ridge', b'harbour', b'airfield', b'old-mill']
    names = b''.join(name + b'\0' for name in stations)
    names += b'\0' * (-len(names) % 16)
    records = b''
    for i in range(96):
        records += struct.pack('<IhHfB3x', 1760000000 + i * 600, 85 + (i * 7) % 60 - 30,
                               400 + (i * 13) % 500, 1013.25 - (i % 11) * 0.75,
                               i % len(stations))
    header = struct.pack('<8sHHIII8x', b'GBSENSOR', 1, 0xFFFE, len(records) // 16, 32,
                         32 + len(names))
    return header + names + records


# A folder for the card: files and folders that it counts and adds up.
PROJECT = {
    'README.md': '# Word count\n\nCounts words, like `wc -w`.\n',
    'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.20)\nproject(wordcount CXX)\n'
                      'add_executable(wordcount src/wordcount.cpp)\n',
    'src/wordcount.cpp': SOURCE,
    'tests/words.txt': 'one two  three\nfour\n',
    'tests/empty.txt': '',
}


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
    with open(os.path.join(out, 'wordcount.cpp'), 'w', encoding='utf-8', newline='\n') as f:
        f.write(SOURCE)
    with open(os.path.join(out, 'sensor.bin'), 'wb') as f:
        f.write(sensor_log())
    for name, text in PROJECT.items():
        path = os.path.join(out, 'project', *name.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)
    # The project as a download: a zip that Glintbox lists, and a rotated server log.
    with zipfile.ZipFile(os.path.join(out, 'wordcount-1.0.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in PROJECT.items():
            z.writestr(zipfile.ZipInfo('wordcount-1.0/' + name, (2026, 12, 15, 10, 0, 0)), text)
        for i in range(40):
            z.writestr(zipfile.ZipInfo(f'wordcount-1.0/tests/corpus/text{i:02}.txt', (2026, 12, 15, 10, 0, 0)),
                       'word ' * (100 + i * 37))
    with gzip.GzipFile(os.path.join(out, 'server.log.gz'), 'wb', mtime=0) as g:
        g.write(''.join(f'2026-12-15 10:{i // 60 % 60:02}:{i % 60:02} INFO request {i} served in '
                        f'{i * 37 % 200} ms\n' for i in range(20000)).encode())
    # A download cut short whose header was damaged too: no decoder takes it.
    with open(os.path.join(out, 'sunset.png'), 'rb') as f:
        broken = bytearray(f.read(3000))
    broken[29] ^= 0xFF  # the header chunk's checksum
    with open(os.path.join(out, 'broken.png'), 'wb') as f:
        f.write(broken)


if __name__ == '__main__':
    main()
