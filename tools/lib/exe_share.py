#!/usr/bin/env python3
"""What the libraries built into Glintbox.exe add to it and to the build: their sections from
the link map and their steps from ninja's log of the last build. Prints a line for each.
Usage: exe_share.py BUILD_DIR"""
import re
import sys

build = sys.argv[1]

# (section size, the archive(object) it comes from) for each section the linker placed.
sections = []
with open(f"{build}/src/app/Glintbox.map", errors="replace") as f:
    in_map = False
    for line in f:
        if line.startswith("Linker script and memory map"):
            in_map = True
        m = re.match(r"\s*(\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)$", line)
        if in_map and m:
            sections.append((int(m.group(2), 16), m.group(3)))
total = sum(size for size, _ in sections)

# The last run of each output: its milliseconds.
steps = {}
with open(f"{build}/.ninja_log") as f:
    for line in f:
        parts = line.rstrip("\n").split("\t")
        if len(parts) == 5:
            steps[parts[3]] = int(parts[1]) - int(parts[0])


def kib(matches):
    return sum(size for size, source in sections if matches(source)) / 1024


def step_ms(matches):
    chosen = [ms for output, ms in steps.items() if matches(output)]
    return sum(chosen), len(chosen)


print(f"MediaInfoLib and ZenLib in Glintbox.exe: "
      f"{kib(lambda s: 'libglint_mediainfo_lib.a(' in s or 'libglint_zen.a(' in s):.0f} KiB of the "
      f"{total / 1024:.0f} KiB its sections take")

jpeg_ms, _ = step_ms(lambda o: "libjpeg_turbo_build-" in o)
print(f"libjpeg-turbo in Glintbox.exe: {kib(lambda s: 'libjpeg.a(' in s):.0f} KiB of the "
      f"{total / 1024:.0f} KiB its sections take; its configure and build in the cross build: "
      f"{jpeg_ms / 1000:.1f} s")

# The facts cards: our readers and views, and zlib for WOFF fonts (crypt32 is bound on first
# use, not linked in).
cards = re.compile(r"libglint_cards(_core)?\.a\(|libglint_views\.a\(Facts(View|Kinds)")
print(f"facts cards in Glintbox.exe: {kib(lambda s: bool(cards.search(s))):.0f} KiB of code and "
      f"data, zlib {kib(lambda s: 'libz.a(' in s and not cards.search(s)):.0f} KiB")

animation = ("AnimationPlayer.cpp.obj", "AnimationSources.cpp.obj", "GifFrames.cpp.obj")
animation_ms, _ = step_ms(lambda o: o.endswith(animation) and "glint_picture" in o)
print(f"animation in Glintbox.exe: {kib(lambda s: any(f'({o})' in s for o in animation)):.0f} KiB; "
      f"its compile in the cross build: {animation_ms / 1000:.1f} s")

archive = ("libglint_libarchive_read.a(", "libglint_bz2.a(", "libglint_lz4.a(", "libglint_lzma.a(",
           "libglint_zstd.a(", "libglint_zlib.a(", "libglint_archive_core.a(")
archive_ms, archive_steps = step_ms(
    lambda o: bool(re.search(r"libarchive|glint_(bz2|lz4|lzma|zstd|zlib)\.dir", o)))
print(f"libarchive and its compressors in Glintbox.exe: "
      f"{kib(lambda s: any(lib in s for lib in archive)):.0f} KiB; their steps in the cross build: "
      f"{archive_ms / 1000:.1f} s of compile time ({archive_steps} steps)")
