#!/usr/bin/python3
"""Writes PCX pictures with PIL's own PCX writer, for the picture loader's tests.

Usage: make_pcx_fixtures.py OUTPUT_DIR

For each picture NAME it writes NAME.pcx and, from PIL reading that same file
back, NAME.idx (the decoded colour indices, row by row) and NAME.pal (the 768
palette bytes as stored, 8-bit levels). The loader's result is checked against
those, so the expected pixels come from a decoder that is not ours.
"""

import os
import random
import sys

from PIL import Image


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


def bands(rng, width, height):
    """Long flat stretches, so that PIL's encoder writes mostly runs."""
    pixels = bytearray()
    for y in range(height):
        band = (y // 7) * 37 % 256
        for x in range(width):
            pixels.append(band if (x // 45) % 2 == 0 else (band + 128 + x // 45) % 256)
    return bytes(pixels)


def write(out_dir, name, width, height, pixels, palette):
    img = Image.frombytes("P", (width, height), pixels)
    img.putpalette(palette)
    path = os.path.join(out_dir, name + ".pcx")
    img.save(path, "PCX")
    with Image.open(path) as back:
        if back.mode != "P" or back.size != (width, height):
            raise SystemExit(f"{name}: PIL read back {back.mode} {back.size}")
        decoded = back.tobytes()
        stored = bytes(back.getpalette("RGB"))
    stored += b"\0" * (768 - len(stored))
    with open(os.path.join(out_dir, name + ".idx"), "wb") as f:
        f.write(decoded)
    with open(os.path.join(out_dir, name + ".pal"), "wb") as f:
        f.write(stored)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(1993)
    palette = [rng.randrange(256) for _ in range(768)]
    write(out_dir, "noise", 320, 200, noise_and_runs(rng, 320, 200), palette)
    write(out_dir, "bands", 320, 200, bands(rng, 320, 200), list(range(256)) * 3)
    # Taller than the page: only its first 200 rows fit.
    write(out_dir, "tall", 320, 240, noise_and_runs(rng, 320, 240), palette[::-1])
    # Narrower than the screen: lands as one stream, leaving the rest of the page.
    write(out_dir, "narrow", 256, 100, noise_and_runs(rng, 256, 100), palette)


if __name__ == "__main__":
    main()
