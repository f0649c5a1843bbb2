#!/usr/bin/python3
"""Writes the seed files of the fuzz corpus into fuzz/corpus/.

Usage: fuzz/make_corpus.py

Each seed reaches one path of a loader, or is what a terminal sends the terminal
host: the fuzzer starts from these and, for the loaders, from the intro's own
data files (fuzz/run.sh). Most are a few hundred bytes; a picture
that spans three read blocks and the fonts that run the fuzz target's heap out
are 64 KB and more.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The PCX loader reads its pixel data from offset 128 in blocks of this size.
BLOCK = 32767
# The image-list fuzz target's heap (fuzz/image_list_fuzzer.cpp) and the largest
# image a record may hold (ImageSize at most 65531).
FUZZ_HEAP = 128 * 1024
MAX_PIXELS = 65527


def pcx(pixel_data, version=5, marker=12, palette=None):
    """A PCX file as the picture loader reads it: a 128-byte header whose second
    byte is the version, the run-length encoded pixels, marker byte, palette.
    The header describes a 320 x 200 picture of one 8-bit plane."""
    header = bytearray(128)
    header[0] = 10
    header[1] = version
    header[2] = 1  # run-length encoded
    header[3] = 8  # bits per pixel
    struct.pack_into("<HHHHHH", header, 4, 0, 0, 319, 199, 320, 200)
    header[65] = 1  # planes
    struct.pack_into("<HH", header, 66, 320, 1)  # bytes per line, colour palette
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


def decode(pixel_data):
    """The decoded pixels and the indices of the count bytes of pixel_data."""
    out = bytearray()
    counts = []
    pending = 0
    for i, b in enumerate(pixel_data):
        if pending:
            out += bytes([b]) * pending
            pending = 0
        elif b < 0xC0:
            out.append(b)
        else:
            counts.append(i)
            pending = b & 0x3F
    return bytes(out), counts


def across_blocks():
    """Pixel data of exactly 320 x 200 pixels that spans three read blocks, with a
    count byte as the last byte of the first and of the second block: its value
    (one of 192 or more) is the first byte of the next block."""
    first = bytes(i * 5 % 192 for i in range(BLOCK - 1))
    data = bytearray(first) + bytes([0xC4, 0xD0])
    # Single pixels of 192 and more take two bytes (C1h, value): 1638 of them
    # among 29489 literals bring the second count byte to the second block's end.
    for i in range(29489 + 1638):
        data += bytes([0xC1, 0xC0 + i % 64]) if i % 19 == 7 else bytes([i * 3 % 192])
    data += bytes([0xC3, 0xE5])
    data += bytes(i % 192 for i in range(100))
    pixels, counts = decode(data)
    assert len(pixels) == 320 * 200, len(pixels)
    assert BLOCK - 1 in counts and 2 * BLOCK - 1 in counts and len(data) > 2 * BLOCK
    return bytes(data)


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
        # A whole picture in three read blocks, runs cut at both block ends.
        "across_blocks.pcx": pcx(across_blocks()),
    }


def image_list_seeds():
    glyph = bytes((x + 3 * y) % 250 + 1 for y in range(32) for x in range(32))
    seeds = {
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
    # One record of the largest size takes 65536 bytes of the fuzz target's heap
    # (with its size prefix, in 8-byte units) and leaves 65528 free: 61432 on top,
    # 4096 in the hole below. The next record's header then decides.
    big = (MAX_PIXELS, 1, bytes(i % 251 for i in range(MAX_PIXELS)))
    free = FUZZ_HEAP - 8 - 65536
    top = free - 4096

    def header(pixels):
        return struct.pack("<HH", pixels, 1)

    seeds.update({
        # More than the free memory: the memory test fails.
        "memory_test.gfx": image_list([big]) + header(free - 4 + 1),
        # Just the free memory: it passes the test, but AllocBlock needs 4 bytes more.
        "no_block.gfx": image_list([big]) + header(free - 4),
        # Less than the free memory, more than the top area: run-time error 203.
        "heap_overflow.gfx": image_list([big]) + header(top),
        # A font whose last glyph is so large that page 2 finds no room.
        "no_page_two.gfx": image_list([(32, 32, glyph)] * 40 + [(255, 255, bytes(255 * 255))]),
    })
    return seeds


# What terminals here answered to the host's start-up questions, as read from
# their ptys (xterm 379, kitty 0.26.5, tmux 3.3a alone and inside xterm).
XTERM = b"\x1b[?1;3S\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
VT340 = (b"\x1b[?1;0;1024S\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\"
         b"\x1b[?63;1;2;4;6;9;15;16;22;28c")
KITTY = (b"\x1b_Gi=7311;OK\x1b\\\x1b[6;18;9t\x1bP1$r48:2:1:2:3m\x1b\\\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\"
         b"\x1b[?0u\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c")
TMUX = b"\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c"


def terminal_answers_seeds():
    """Answers whole, late (after keys), slow (the status reports of frames
    among them), garbled (cut, doubled, out of bounds)."""
    return {
        "xterm": XTERM,
        "xterm_vt340": VT340,
        "kitty": KITTY,
        "tmux": TMUX,
        "linux_console": b"\x1b[?6c",
        "keys_first": b"q\x1b[A\x03" + XTERM,
        "with_status_reports": b"\x1b[0n" + KITTY + b"\x1b[0n",
        "huge_cells": b"\x1b[6;99999;99999t\x1b[?1;0;99999999999S\x1b[?62;4c",
        "cut_string": KITTY[:40],
        "unended_string": b"\x1bP1$r0;48:2::1:2:3m" + VT340,
        "doubled": XTERM + KITTY,
        "rgb_capability": b"\x1bP1+r524742=38\x1b\\\x1bP1+r5463\x1b\\\x1b[?62c",
    }


def key_reads(*reads, kitty=False):
    """A terminal_keys input: the mode byte, then each read as its time since the
    last (ms, top bit for a tick alone), its length and its bytes."""
    data = bytearray([1 if kitty else 0])
    for time, text in reads:
        data += bytes([time, len(text)]) + text
    return bytes(data)


def key_fields(*reads, kitty=False):
    """A terminal_keys input in the structured mode: the mode byte, then each read
    as its time since the last, a shape byte (the final byte's index in the
    target's table, the count of numbers, which of them follow a colon) and each
    number as a 4-byte little-endian word."""
    finals = "u~ABCDEFHPQRSZnq"
    data = bytearray([0x80 | (1 if kitty else 0)])
    for time, final, numbers, colons in reads:
        shape = finals.index(final) | len(numbers) << 4
        for i in colons:
            shape |= 1 << (5 + i)
        data += bytes([time, shape])
        for n in numbers:
            data += n.to_bytes(4, "little")
    return bytes(data)


def terminal_keys_seeds():
    """Keys as xterm, kitty (legacy and with its keyboard protocol), the Linux
    console and tmux send them; a slow link splitting sequences; answers and
    garbage among them."""
    return {
        "letters": key_reads((0, b"a"), (30, b"a"), (30, b"B"), (0x80 | 127, b"")),
        "xterm_keys": key_reads((0, b"\x1b[A\x1b[1;5C\x1bOP\x1b[15;2~"), (10, b"\x1b[Z\x1bx\x7f\r")),
        "linux_console": key_reads((0, b"\x1b[[A\x1b[[E\x1b[2~")),
        "esc_alone": key_reads((0, b"\x1b"), (0x80 | 60, b""), (5, b"\x1b\x1b[")),
        "slow_link": key_reads((0, b"\x1b"), (40, b"["), (40, b"1;"), (40, b"5A")),
        "answers_late": key_reads((0, KITTY[:30]), (20, KITTY[30:]), (5, b"\x1b[0n\x1b[12;40R")),
        "kitty_protocol": key_reads(
            (0, b"\x1b[57441;2u"), (20, b"\x1b[97;2u"), (20, b"\x1b[97;2:2u\x1b[97;2:3u"), (10, b"\x1b[57441;1:3u"),
            (10, b"\x1b[A\x1b[1;1:3A\x1b[57358u\x1b[57358;65:3u"), kitty=True),
        "kitty_tap": key_reads((0, b"\x1b[32u\x1b[32;1:3u"), (0x80 | 40, b""), kitty=True),
        "kitty_with_paste": key_reads((0, b"\x1b[57441;2u"), (5, b"Hello"), (200, b"\x1b[57441;1:3u"), kitty=True),
        # The same reports with their numbers as words: "CSI 97;2:3 u" is
        # (97, 2, 3) with the third after a colon.
        "kitty_fields": key_fields((0, "u", (97,), ()), (20, "u", (97, 1, 3), (2,)), (10, "u", (57441, 2), ()),
                                   (10, "A", (1, 1, 3), (2,)), (10, "~", (15, 1, 3), (2,)),
                                   (10, "u", (57441, 1, 3), (2,)), kitty=True),
        "kitty_fields_taps": key_fields(*[(10, "u", (code,), ()) for code in (27, 13, 9, 127, 57364, 57399)],
                                        *[(10, "u", (code, 1, 3), (2,)) for code in (27, 13, 9, 127, 57364, 57399)],
                                        (10, "D", (1, 3), ()), (10, "D", (1, 3, 3), (2,)), kitty=True),
        "xterm_fields": key_fields((0, "C", (1, 5), ()), (10, "~", (15, 2), ()), (10, "Z", (), ()), (30, "A", (), ())),
        "garbage": key_reads((0, bytes(range(256))[:63]), (3, bytes(range(63, 126)))),
    }


def main():
    for target, seeds in (("pcx_loader", pcx_seeds()), ("image_list", image_list_seeds()),
                          ("terminal_answers", terminal_answers_seeds()), ("terminal_keys", terminal_keys_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
