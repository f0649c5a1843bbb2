"""Decodes a PCX file with Pillow and writes what it saw, for assets_test.

usage: assets_pcx_check.py PICTURE OUT
OUT gets one text line "FORMAT MODE WIDTH HEIGHT PALETTE_BYTES", then the
palette bytes as Pillow reports them, then the pixel indices row by row.
"""
import sys

from PIL import Image


def main(picture, out):
    with Image.open(picture) as image:
        image.load()
        palette = bytes(image.getpalette() or [])
        line = "%s %s %d %d %d\n" % (image.format, image.mode, image.width, image.height, len(palette))
        pixels = image.tobytes()
    with open(out, "wb") as f:
        f.write(line.encode("ascii"))
        f.write(palette)
        f.write(pixels)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
