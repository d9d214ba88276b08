#!/usr/bin/env python3
"""Makes the media tests' files with Python and the free tools that tools/bootstrap.sh installs
(flac, opus-tools, mkvtoolnix).

    make-media.py OUT_DIR

tone.wav       1 s of 16-bit stereo PCM at 8000 Hz
song.flac      the tone, tagged, with cover.png as its picture (flac)
song.opus      the tone in Ogg Opus, tagged, with the same picture (opusenc)
song.mp3       an ID3v2.3 tag with every text frame and the picture (APIC), then 40 MPEG-1
               Layer III frames of silence at 128 kb/s, 44100 Hz, stereo
movie.mkv      a 320x240 VP8 stream at 25 frame/s, the Opus audio, French subtitles, two
               chapters and cover.png attached (mkvmerge)
cut.mkv        the first 700 bytes of movie.mkv
huge.mkv       movie.mkv laid out as a 4.5 GB film: its clusters, one more of zeros (sparse),
               then its tags, which its seek head finds at the end
cover.png      the 8x8 picture the files embed
"""
import os
import struct
import subprocess
import sys
import wave
import zlib

TAGS = {
    "TITLE": "Test Tone",
    "ARTIST": "Glint Quartet",
    "ALBUM": "Fixtures",
    "TRACKNUMBER": "3",
    "DATE": "2021",
    "GENRE": "Ambient",
    "COMMENT": "made by the test build",
}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def png_8x8():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + bytes([200, 40, 40]) * 4 + bytes([40, 40, 200]) * 4 for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tone(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(8000)
        frames = bytearray()
        for i in range(8000):
            sample = int(8000 * ((i // 20) % 2 * 2 - 1))  # a 200 Hz square wave
            frames += struct.pack("<hh", sample, sample)
        w.writeframes(bytes(frames))


def id3_frame(frame_id, body):
    return frame_id.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body


def id3_text(frame_id, text):
    return id3_frame(frame_id, b"\x00" + text.encode("latin-1"))


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def mp3(path, cover):
    frames = b"".join([
        id3_text("TIT2", TAGS["TITLE"]), id3_text("TPE1", TAGS["ARTIST"]),
        id3_text("TALB", TAGS["ALBUM"]), id3_text("TRCK", TAGS["TRACKNUMBER"] + "/12"),
        id3_text("TYER", TAGS["DATE"]), id3_text("TCON", TAGS["GENRE"]),
        id3_frame("COMM", b"\x00eng\x00" + TAGS["COMMENT"].encode("latin-1")),
        id3_frame("APIC", b"\x00image/png\x00\x03cover\x00" + cover),
    ])
    tag = b"ID3\x03\x00\x00" + synchsafe(len(frames)) + frames
    # 128 kb/s at 44100 Hz: 417 bytes a frame without padding; all-zero side information and
    # main data are silence.
    frame = b"\xFF\xFB\x90\x00" + bytes(413)
    with open(path, "wb") as f:
        f.write(tag + frame * 40)


def ivf_vp8(path, frames=50):
    header = b"DKIF" + struct.pack("<HHIHHIIII", 0, 32, 0x30385056, 320, 240, 25, 1, frames, 0)
    body = bytearray()
    for n in range(frames):
        first_part = 10
        tag = (first_part << 5) | 0x10  # key frame, version 0, shown
        data = struct.pack("<I", tag)[:3] + b"\x9d\x01\x2a" + struct.pack("<HH", 320, 240) + bytes(16)
        body += struct.pack("<IQ", len(data), n) + data
    with open(path, "wb") as f:
        f.write(header + bytes(body))


def ebml_elements(data, start, end):
    """(id bytes, start of the element, start of its data, end) of the elements in data[start:end]."""
    out = []
    while start < end:
        length = 1
        while not data[start] & (0x80 >> (length - 1)):
            length += 1
        id_end = start + length
        first = data[id_end]
        size_length = 1
        while not first & (0x80 >> (size_length - 1)):
            size_length += 1
        size = first & (0xFF >> size_length)
        for k in range(1, size_length):
            size = size << 8 | data[id_end + k]
        body = id_end + size_length
        out.append((data[start:id_end], start, body, body + size))
        start = body + size
    return out


def ebml(element_id, body):
    return element_id + b"\x01" + len(body).to_bytes(7, "big") + body


def huge_matroska(movie, size):
    """The film laid out as a long one is: its header, its clusters, then clusters for the rest
    of size (one of zeros here, sparse), then its tags, which its seek head finds at the end.
    A reader that follows the seek head reads the start and the end, never the middle."""
    header, segment = ebml_elements(movie, 0, len(movie))[:2]
    children = ebml_elements(movie, segment[2], segment[3])
    kept = [c for c in children if c[0] not in (b"\x11\x4d\x9b\x74", b"\xec", b"\x1c\x53\xbb\x6b")]
    before = [movie[c[1]:c[3]] for c in kept if c[0] != b"\x12\x54\xc3\x67"]
    tags = [movie[c[1]:c[3]] for c in kept if c[0] == b"\x12\x54\xc3\x67"]
    seek_ids = [c[0] for c in kept if c[0] != b"\x1f\x43\xb6\x75"]
    seek_head_size = 12 + len(seek_ids) * (10 + 10 + 4 + 10 + 8)
    positions, at = {}, seek_head_size
    for element in before:
        positions.setdefault(element[:4], at)
        at += len(element)
    cluster_at = at
    segment_body = size - len(movie[:segment[1]]) - 12
    tags_at = segment_body - sum(len(t) for t in tags)
    positions[b"\x12\x54\xc3\x67"] = tags_at
    entries = b"".join(
        ebml(b"\x4d\xbb", ebml(b"\x53\xab", i) + ebml(b"\x53\xac", positions[i].to_bytes(8, "big")))
        for i in seek_ids)
    seek_head = ebml(b"\x11\x4d\x9b\x74", entries)
    assert len(seek_head) == seek_head_size
    filler = tags_at - cluster_at - 12
    out = movie[:segment[1]] + b"\x18\x53\x80\x67\x01" + segment_body.to_bytes(7, "big")
    out += seek_head + b"".join(before) + b"\x1f\x43\xb6\x75\x01" + filler.to_bytes(7, "big")
    return out, b"".join(tags)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    cover = png_8x8()
    with open(p("cover.png"), "wb") as f:
        f.write(cover)
    tone(p("tone.wav"))
    tags = [f"--tag={k}={v}" for k, v in TAGS.items()]
    run("flac", "-s", "-f", "--no-padding", f"--picture=3||||{p('cover.png')}", *tags,
        "-o", p("song.flac"), p("tone.wav"))
    run("opusenc", "--quiet", "--picture", f"3||||{p('cover.png')}", "--title", TAGS["TITLE"],
        "--artist", TAGS["ARTIST"], "--album", TAGS["ALBUM"], "--tracknumber", "3",
        "--date", TAGS["DATE"], "--genre", TAGS["GENRE"], "--comment", "COMMENT=" + TAGS["COMMENT"],
        p("tone.wav"), p("song.opus"))
    mp3(p("song.mp3"), cover)
    ivf_vp8(p("video.ivf"))
    with open(p("subs.srt"), "w") as f:
        f.write("1\n00:00:00,000 --> 00:00:01,000\nBonjour\n\n2\n00:00:01,000 --> 00:00:02,000\nAu revoir\n")
    with open(p("chapters.txt"), "w") as f:
        f.write("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Opening\n"
                "CHAPTER02=00:00:01.000\nCHAPTER02NAME=Ending\n")
    run("mkvmerge", "-q", "-o", p("movie.mkv"), "--title", "A Test Film", "--default-duration", "0:25fps",
        "--chapters", p("chapters.txt"), "--attachment-mime-type", "image/png",
        "--attachment-name", "cover.png", "--attach-file", p("cover.png"),
        p("video.ivf"), p("song.opus"),
        "--language", "0:fre", "--track-name", "0:French", p("subs.srt"))
    with open(p("movie.mkv"), "rb") as f:
        movie = f.read()
    with open(p("cut.mkv"), "wb") as f:
        f.write(movie[:700])
    huge_size = 4500 * 1024 * 1024
    head, tail = huge_matroska(movie, huge_size)
    with open(p("huge.mkv"), "wb") as f:
        f.write(head)
        f.seek(huge_size - len(tail))
        f.write(tail)
    for name in ("video.ivf", "subs.srt", "chapters.txt"):
        os.remove(p(name))
    open(p("made"), "w").close()


if __name__ == "__main__":
    main()
