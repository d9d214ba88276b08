#!/usr/bin/env python3
"""Makes the archive tests' files with the free tools that tools/bootstrap.sh installs.

    make-archives.py OUT_DIR AR

The same three files go into every archive: docs/readme.txt (1234 bytes), data.bin
(3000 bytes) and empty.txt, all modified at 2021-03-04 05:06:08 UTC. Beside them: hostile
archives (cut short, a broken central directory, a size claim of 2^63 bytes, names that climb
out, absolute names, control characters and invalid UTF-8), a zip bomb, a tar.gz of
100,000 entries, and single compressed streams, one of which holds 10 GB of zeros.
"""
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile
import zlib

STAMP = 1614834368  # 2021-03-04 05:06:08 UTC


def run(*args, cwd=None, stdin=None):
    subprocess.run(args, cwd=cwd, check=True, input=stdin, stdout=subprocess.DEVNULL if stdin is None else None)


def stage(root):
    tree = os.path.join(root, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.join(tree, "docs"))
    files = {
        "docs/readme.txt": (b"Read me, then the rest.\n" * 52)[:1234],
        "data.bin": bytes((i * 7 + 3) % 256 for i in range(3000)),
        "empty.txt": b"",
    }
    for name, data in files.items():
        path = os.path.join(tree, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (STAMP, STAMP))
    os.utime(os.path.join(tree, "docs"), (STAMP, STAMP))
    return tree


def formats(out, tree, ar):
    names = ["docs", "data.bin", "empty.txt"]
    files = ["docs/readme.txt", "data.bin", "empty.txt"]
    run("zip", "-q", "-r", os.path.join(out, "plain.zip"), *names, cwd=tree)
    run("zip", "-q", "-r", "-fz", os.path.join(out, "zip64.zip"), *names, cwd=tree)
    run("7zz", "a", "-bd", "-y", os.path.join(out, "plain.7z"), *names, cwd=tree)
    # With a password: zip and 7z show their names, a 7z with encrypted headers hides them.
    run("zip", "-q", "-P", "secret", "-r", os.path.join(out, "secret.zip"), *names, cwd=tree)
    run("7zz", "a", "-bd", "-y", "-psecret", os.path.join(out, "secret.7z"), *names, cwd=tree)
    run("7zz", "a", "-bd", "-y", "-psecret", "-mhe=on", os.path.join(out, "hidden.7z"), *names, cwd=tree)
    run("tar", "--format=gnu", "--owner=0", "--group=0", "-cf", os.path.join(out, "plain.tar"), *names, cwd=tree)
    for ext, tool in (("gz", ["gzip", "-n", "-c"]), ("bz2", ["bzip2", "-c"]), ("xz", ["xz", "-c"]),
                      ("zst", ["zstd", "-q", "-c"]), ("lz4", ["lz4", "-q", "-c"])):
        with open(os.path.join(out, "plain.tar"), "rb") as src, open(os.path.join(out, "plain.tar." + ext), "wb") as dst:
            subprocess.run(tool, stdin=src, stdout=dst, check=True)
    listing = "".join(n + "\n" for n in ["docs"] + files).encode()
    with open(os.path.join(out, "plain.cpio"), "wb") as dst:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc"], cwd=tree, input=listing, stdout=dst, check=True)
    # ar keeps no folders: the three files side by side, with their times (U).
    flat = os.path.join(out, "flat")
    shutil.rmtree(flat, ignore_errors=True)
    os.makedirs(flat)
    for name in files:
        shutil.copy2(os.path.join(tree, name), flat)
    target = os.path.join(out, "plain.a")
    if os.path.exists(target):
        os.remove(target)
    run(ar, "rcU", target, "readme.txt", "data.bin", "empty.txt", cwd=flat)
    run("xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", os.path.join(out, "plain.iso"), tree)
    run("gcab", "-c", os.path.join(out, "plain.cab"), *files, cwd=tree)


def huge_header(claim):
    header = bytearray(512)
    header[0:9] = b"huge.bin\0"
    header[100:108] = b"0000644\0"
    header[108:116] = b"0000000\0"
    header[116:124] = b"0000000\0"
    header[124:136] = b"\x80" + b"\0\0\0" + claim.to_bytes(8, "big")
    header[136:148] = b"%011o\0" % STAMP
    header[156:157] = b"0"
    header[257:265] = b"ustar  \0"
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def hostile(out):
    with open(os.path.join(out, "plain.tar.gz"), "rb") as f:
        whole = f.read()
    # A zip cut before its central directory, and one whose central directory is damaged.
    with open(os.path.join(out, "plain.zip"), "rb") as f:
        zipped = f.read()
    with open(os.path.join(out, "cut.zip"), "wb") as f:
        f.write(zipped[: len(zipped) * 2 // 3])
    central = zipped.rfind(b"PK\x01\x02")
    first = zipped.find(b"PK\x01\x02")
    broken = bytearray(zipped)
    broken[first:central + 4] = b"\xA5" * (central + 4 - first)
    with open(os.path.join(out, "badcentral.zip"), "wb") as f:
        f.write(bytes(broken))
    # Names that are anyone's bytes.
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT, encoding="utf-8",
                      errors="surrogateescape") as t:
        for name in ["../../evil.txt", "/abs/path.txt", "\x1b[31mred.txt", "bad\udcff.txt", "tab\there.txt"]:
            info = tarfile.TarInfo(name)
            info.size = 5
            info.mtime = STAMP
            t.addfile(info, io.BytesIO(b"12345"))
    with open(os.path.join(out, "names.tar"), "wb") as f:
        f.write(buffer.getvalue())
    with zipfile.ZipFile(os.path.join(out, "names.zip"), "w") as z:
        for name in ["../evil.txt", "/abs.txt"]:
            z.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), b"x")
    # Tar entries whose size fields (base-256) claim 2^62 and 2^63 - 1 bytes after a plain
    # one, then the end.
    for name, claim in (("huge.tar", 2**62), ("huge63.tar", 2**63 - 1)):
        plain = io.BytesIO()
        with tarfile.open(fileobj=plain, mode="w", format=tarfile.GNU_FORMAT) as t:
            info = tarfile.TarInfo("before.txt")
            info.size = 5
            info.mtime = STAMP
            t.addfile(info, io.BytesIO(b"12345"))
        with open(os.path.join(out, name), "wb") as f:
            f.write(plain.getvalue()[:1024] + huge_header(claim) + b"\0" * 1024)
    # A zip bomb: four entries of 256 MB of zeros each, about a megabyte on disk.
    with zipfile.ZipFile(os.path.join(out, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        zeros = bytes(1 << 20)
        for i in range(4):
            info = zipfile.ZipInfo(f"zeros{i}.bin", (2021, 3, 4, 5, 6, 8))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, "w") as entry:
                for _ in range(256):
                    entry.write(zeros)
    return whole


def many(out):
    # 100,000 empty entries in 100 folders.
    path = os.path.join(out, "many.tar.gz")
    with gzip.GzipFile(path, "wb", compresslevel=1, mtime=0) as g:
        with tarfile.open(fileobj=g, mode="w", format=tarfile.GNU_FORMAT) as t:
            for i in range(100000):
                info = tarfile.TarInfo(f"d{i // 1000:03}/f{i:06}.txt")
                info.mtime = STAMP
                t.addfile(info)
    with open(path, "rb") as f:
        data = f.read()
    with open(os.path.join(out, "cut.tar.gz"), "wb") as f:
        f.write(data[: len(data) // 2])


def streams(out):
    text = ("Grüße aus Köln, καλημέρα, こんにちは\n" * 400).encode("utf-8")
    binary = bytes((i * 31 + 7) % 256 for i in range(20000))
    for name, data in (("text.txt", text), ("binary.bin", binary)):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(data)
        # gzip keeps the name: the stream is renamed to show that the stored one wins.
        with open(path, "rb") as src, open(os.path.join(out, "stored-" + name + ".gz"), "wb") as dst:
            subprocess.run(["gzip", "-N", "-c", name], cwd=out, stdout=dst, check=True)
        for ext, tool in (("xz", ["xz", "-c"]), ("zst", ["zstd", "-q", "-c"]), ("bz2", ["bzip2", "-c"]),
                          ("lz4", ["lz4", "-q", "-c"]), ("Z", ["compress", "-c"])):
            with open(path, "rb") as src, open(path + "." + ext, "wb") as dst:
                subprocess.run(tool, stdin=src, stdout=dst, check=True)
    # JSON inside: coloured by the name inside.
    with open(os.path.join(out, "data.json.zst"), "wb") as dst:
        subprocess.run(["zstd", "-q", "-c"], input=b'{"name": "Glintbox", "sizes": [1, 2, 3]}\n',
                       stdout=dst, check=True)
    # A log of 12 MB: more text than is shown.
    lines = b"".join(b"2021-03-04 05:06:%02d INFO request %07d served in %d ms\n" % (i % 60, i, i % 977)
                     for i in range(240000))
    with gzip.GzipFile(os.path.join(out, "big.log.gz"), "wb", compresslevel=6, mtime=0) as g:
        g.write(lines)
    # 10 GB of zeros: one gzip member of 1 GB, ten times over (about 10 MB on disk).
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 24)
    member = b"".join(compressor.compress(zeros) for _ in range(64)) + compressor.flush()
    with open(os.path.join(out, "zeros.gz"), "wb") as f:
        for _ in range(10):
            f.write(member)


def main(argv):
    out, ar = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    os.environ["TZ"] = "UTC"
    tree = stage(out)
    formats(out, tree, ar)
    hostile(out)
    many(out)
    streams(out)
    with open(os.path.join(out, "made"), "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
