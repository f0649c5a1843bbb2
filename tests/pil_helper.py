#!/usr/bin/python3
"""Pillow, an image library that is not ours, reading and writing pictures for the tests.

usage: pil_helper.py COMMAND ARGS...

  decode PICTURE OUT          OUT gets one text line "FORMAT MODE WIDTH HEIGHT
                              PALETTE_BYTES", then the palette bytes as Pillow
                              reports them, then the pixel indices row by row.
  same-picture PICTURE SHOT [MIN_COLOURS]
                              SHOT is an indexed 320 x 200 PNG with PICTURE's pixel
                              indices and, level by level in 6 bits, its palette;
                              with MIN_COLOURS, it uses at least that many indices.
  aspect PNG X Y              PNG's pHYs says X by Y pixels a unit, the unit unknown
                              (X 0 and Y 0: PNG has no pHYs).
  black SHOT                  every palette level of SHOT is 0.
  only-index SHOT INDEX       every pixel of SHOT is INDEX.
  gif-timing GIF FRAMES MS [vga]
                              GIF has FRAMES frames lasting MS milliseconds in all,
                              and loops for ever; with vga, the total after each
                              frame is the VGA's time for two frames a frame
                              (1796/125875 s each) to the hundredth of a second.
  icons PICTURE SIZE=PNG...   each PNG is the RGB square of SIZE pixels that is
                              PICTURE's area (0, 58)-(63, 121) scaled by nearest
                              pixel, compared in 6-bit levels.
  make-pcx-fixtures DIR       writes PCX pictures with Pillow's PCX writer: for each
                              NAME, NAME.pcx and, from Pillow reading that same file
                              back, NAME.idx (the colour indices, row by row) and
                              NAME.pal (the 768 palette bytes as stored).

A check that fails exits non-zero with its reason on standard error.
"""
import os
import random
import sys

from PIL import Image, ImageSequence


def check(condition, reason):
    if not condition:
        raise SystemExit(reason)


def six_bit(levels):
    return [v >> 2 for v in levels]


def decode(picture, out):
    with Image.open(picture) as image:
        image.load()
        palette = bytes(image.getpalette() or [])
        line = "%s %s %d %d %d\n" % (image.format, image.mode, image.width, image.height, len(palette))
        pixels = image.tobytes()
    with open(out, "wb") as f:
        f.write(line.encode("ascii"))
        f.write(palette)
        f.write(pixels)


def same_picture(picture, shot, min_colours="0"):
    pcx = Image.open(picture)
    png = Image.open(shot)
    check(png.mode == "P" and png.size == (320, 200), "shot is %s %s" % (png.mode, png.size))
    check(list(pcx.getdata()) == list(png.getdata()), "pixels differ")
    check(six_bit(pcx.getpalette()[:768]) == six_bit(png.getpalette()[:768]), "palettes differ")
    check(len(set(png.getdata())) >= int(min_colours), "not a picture")


def aspect(png, x, y):
    with Image.open(png) as image:
        found = image.info.get("aspect", (0, 0))
        check("dpi" not in image.info, "pHYs in pixels a metre")
    check(tuple(found) == (int(x), int(y)), "pHYs is %r" % (found,))


def black(shot):
    check(max(Image.open(shot).getpalette()) == 0, "a colour is lit")


def only_index(shot, index):
    check(set(Image.open(shot).getdata()) == {int(index)}, "other indices than " + index)


def gif_timing(gif, frames, milliseconds, vga=None):
    image = Image.open(gif)
    durations = [frame.info["duration"] for frame in ImageSequence.Iterator(image)]
    check(len(durations) == int(frames), "%d frames" % len(durations))
    check(sum(durations) == int(milliseconds), "%d ms in all" % sum(durations))
    total = 0
    for kept, duration in enumerate(durations, 1) if vga else []:
        total += duration
        vga_ms = kept * 2 * 1796 * 1000 / 125875
        check(abs(total - vga_ms) <= 5, "%d ms after frame %d, the VGA's %.2f" % (total, kept, vga_ms))
    check(image.info.get("loop") == 0, "does not loop for ever")


def icons(picture, *sized_paths):
    area = Image.open(picture).convert("RGB").crop((0, 58, 64, 122))
    for arg in sized_paths:
        size, path = arg.split("=", 1)
        size = int(size)
        icon = Image.open(path)
        check(icon.mode == "RGB" and icon.size == (size, size), "%s is %s %s" % (path, icon.mode, icon.size))
        # Each icon pixel is the picture's pixel under its centre, in whole numbers
        # (Pillow's own NEAREST rounds some exact halves the other way).
        centre = lambda i: (2 * i + 1) * 64 // (2 * size)
        want = [area.getpixel((centre(x), centre(y))) for y in range(size) for x in range(size)]
        shift = lambda pixels: [tuple(c >> 2 for c in p) for p in pixels]
        check(shift(icon.getdata()) == shift(want), path + ": pixels differ")


def noise_and_runs(rng, width, height):
    """Rows of noise, runs of every length (also past 63 and across rows), flat rows."""
    pixels = bytearray()
    while len(pixels) < width * height:
        # Mostly noise, so that the pixel data spans more than one read block.
        kind = rng.choice((0, 0, 0, 0, 1, 2, 3))
        if kind == 0:
            pixels += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 400)))
        elif kind == 1:
            pixels += bytes([rng.randrange(256)]) * rng.randrange(1, 200)
        elif kind == 2:
            # Colours from C0h on need a count byte even alone.
            pixels += bytes(rng.randrange(192, 256) for _ in range(rng.randrange(1, 50)))
        else:
            pixels += bytes([rng.randrange(256)]) * width
    return bytes(pixels[: width * height])


def bands(width, height):
    """Long flat stretches, so that Pillow's encoder writes mostly runs."""
    pixels = bytearray()
    for y in range(height):
        band = (y // 7) * 37 % 256
        for x in range(width):
            pixels.append(band if (x // 45) % 2 == 0 else (band + 128 + x // 45) % 256)
    return bytes(pixels)


def write_fixture(out_dir, name, width, height, pixels, palette):
    img = Image.frombytes("P", (width, height), pixels)
    img.putpalette(palette)
    path = os.path.join(out_dir, name + ".pcx")
    img.save(path, "PCX")
    with Image.open(path) as back:
        check(back.mode == "P" and back.size == (width, height), "%s: read back %s %s" % (name, back.mode, back.size))
        decoded = back.tobytes()
        stored = bytes(back.getpalette("RGB"))
    stored += b"\0" * (768 - len(stored))
    with open(os.path.join(out_dir, name + ".idx"), "wb") as f:
        f.write(decoded)
    with open(os.path.join(out_dir, name + ".pal"), "wb") as f:
        f.write(stored)


def make_pcx_fixtures(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(1993)
    palette = [rng.randrange(256) for _ in range(768)]
    write_fixture(out_dir, "noise", 320, 200, noise_and_runs(rng, 320, 200), palette)
    write_fixture(out_dir, "bands", 320, 200, bands(320, 200), list(range(256)) * 3)
    # Taller than the page: only its first 200 rows fit.
    write_fixture(out_dir, "tall", 320, 240, noise_and_runs(rng, 320, 240), palette[::-1])
    # Narrower than the screen: lands as one stream, leaving the rest of the page.
    write_fixture(out_dir, "narrow", 256, 100, noise_and_runs(rng, 256, 100), palette)


COMMANDS = {
    "decode": decode,
    "same-picture": same_picture,
    "aspect": aspect,
    "black": black,
    "only-index": only_index,
    "gif-timing": gif_timing,
    "icons": icons,
    "make-pcx-fixtures": make_pcx_fixtures,
}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS:
        raise SystemExit(__doc__)
    try:
        COMMANDS[argv[1]](*argv[2:])
    except TypeError as e:
        raise SystemExit("%s: %s" % (argv[1], e))


if __name__ == "__main__":
    main(sys.argv)
