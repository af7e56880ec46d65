#!/usr/bin/env python3
"""Packs PNG images into a Windows icon file (.ico) with one PNG-compressed
entry per image, as Windows reads them since Vista: make_ico.py out.ico
a.png b.png ... Each image must be square RGBA, at most 256 pixels across."""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def main():
    out, images = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
    entries, offset = [], 6 + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        if width != height or width > 256:
            raise SystemExit("icon images are square, 256 pixels at most")
        size = width % 256  # 0 stands for 256
        entries.append(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset))
        offset += len(data)
    with open(out, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)))
        f.write(b"".join(entries))
        f.write(b"".join(images))


if __name__ == "__main__":
    main()
