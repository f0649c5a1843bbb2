#!/usr/bin/python3
"""Writes the small seed files of the fuzz corpus into fuzz/corpus/.

Usage: fuzz/make_corpus.py

Each seed is a few hundred bytes to a few KB and reaches one path of a loader:
the fuzzer starts from these and from the intro's own data files (fuzz/run.sh).
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pcx(pixel_data, version=5, marker=12, palette=None):
    """A PCX file as the picture loader reads it: a 128-byte header whose second
    byte is the version, the run-length encoded pixels, marker byte, palette."""
    header = bytearray(128)
    header[0] = 10
    header[1] = version
    header[2] = 1  # run-length encoded
    header[3] = 8  # bits per pixel
    if palette is None:
        palette = bytes((i * 3 + c) * 7 % 256 for i in range(256) for c in range(3))
    return bytes(header) + bytes(pixel_data) + bytes([marker]) + palette


def runs(value, count):
    """count pixels of value as count bytes of at most 63 each."""
    out = bytearray()
    while count > 0:
        n = min(count, 63)
        out += bytes([0xC0 | n, value])
        count -= n
    return bytes(out)


def image_list(records):
    out = bytearray()
    for width, height, pixels in records:
        out += struct.pack("<HH", width, height) + bytes(pixels)
    return bytes(out)


def pcx_seeds():
    literals = bytes(i % 192 for i in range(300))
    return {
        # 16 x 4 picture of literals and runs, all kinds of count byte.
        "small.pcx": pcx(literals[:40] + runs(7, 20) + bytes([0xC1, 0xC5, 0xC0, 0x05])),
        # Runs that go on far past the page's 64000 bytes.
        "past_page.pcx": pcx(runs(200, 63 * 1100)),
        # A count byte as the very last pixel byte: its value would be the marker.
        "dangling_count.pcx": pcx(literals[:10] + bytes([0xFF])),
        "version4.pcx": pcx(literals[:64], version=4),
        "no_marker.pcx": pcx(literals[:64], marker=11),
        # Shorter than a header and a palette trailer.
        "short.pcx": pcx(b"")[:600],
        "two_bytes.pcx": bytes([10, 5]),
    }


def image_list_seeds():
    glyph = bytes((x + 3 * y) % 250 + 1 for y in range(32) for x in range(32))
    return {
        "two_glyphs.gfx": image_list([(32, 32, glyph), (32, 32, glyph[::-1])]),
        "odd_sizes.gfx": image_list([(3, 5, bytes(range(15))), (0, 9, b""), (7, 0, b""), (1, 1, b"\x2a")]),
        # A record whose size words claim more than a block can hold.
        "huge_record.gfx": image_list([(32, 32, glyph)]) + struct.pack("<HH", 0xFFFF, 0xFFFF) + glyph[:64],
        # Cut in the pixels of its last record, then in the size words.
        "cut_pixels.gfx": image_list([(32, 32, glyph)])[:700],
        "cut_header.gfx": image_list([(4, 4, bytes(16))]) + b"\x20\x00\x20",
        # More records than the font's 41 slots.
        "many_records.gfx": image_list([(1, 1, bytes([i % 256])) for i in range(60)]),
    }


def main():
    for target, seeds in (("pcx_loader", pcx_seeds()), ("image_list", image_list_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
