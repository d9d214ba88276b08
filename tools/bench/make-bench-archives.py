#!/usr/bin/env python3
"""Makes the archive benchmark's files in the folder given: a zip of 10,000 entries and 1 GB
(stored, so that its size is real), the 100,000-entry tar.gz and a 50 MB .log.gz."""
import gzip
import os
import sys
import tarfile
import zipfile

STAMP = 1614834368


def main(out):
    os.makedirs(out, exist_ok=True)
    block = bytes(range(256)) * 400  # 100 KB
    with zipfile.ZipFile(os.path.join(out, "big.zip"), "w", zipfile.ZIP_STORED, allowZip64=True) as z:
        for i in range(10000):
            z.writestr(zipfile.ZipInfo(f"d{i // 100:03}/f{i:05}.bin", (2021, 3, 4, 5, 6, 8)), block)
    with gzip.GzipFile(os.path.join(out, "many.tar.gz"), "wb", compresslevel=1, mtime=0) as g:
        with tarfile.open(fileobj=g, mode="w", format=tarfile.GNU_FORMAT) as t:
            for i in range(100000):
                info = tarfile.TarInfo(f"d{i // 1000:03}/f{i:06}.txt")
                info.mtime = STAMP
                t.addfile(info)
    with gzip.GzipFile(os.path.join(out, "server.log.gz"), "wb", compresslevel=6, mtime=0) as g:
        line = 0
        written = 0
        while written < 50 << 20:
            chunk = b"".join(b"2026-12-15 10:00:%02d INFO request %08d served in %d ms\n" % (i % 60, i, i % 977)
                             for i in range(line, line + 10000))
            g.write(chunk)
            written += len(chunk)
            line += 10000
    with open(os.path.join(out, "made"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main(sys.argv[1])
