#!/usr/bin/python3
"""Compares two binary PPM pictures (P6, 8 bits) of the same size.

    ppm_diff.py A B THRESHOLD

prints "DIFFERING TOTAL LARGEST": the number of pixels where some channel
differs by more than THRESHOLD, the number of pixels, and the largest
difference of any channel. Exit code 2 when a file is no such picture or the
sizes differ.
"""

import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    # Magic, width, height, maximum value, each followed by white space
    # (comments are not written by the program and not read here).
    while len(fields) < 4:
        while pos < len(data) and data[pos : pos + 1].isspace():
            pos += 1
        start = pos
        while pos < len(data) and not data[pos : pos + 1].isspace():
            pos += 1
        if start == pos:
            raise ValueError(f"{path}: truncated header")
        fields.append(data[start:pos])
    pos += 1  # the single white space before the pixels
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos : pos + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: {len(pixels)} bytes of pixels for {width} x {height}")
    return width, height, pixels


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        wa, ha, a = read_ppm(argv[1])
        wb, hb, b = read_ppm(argv[2])
    except (OSError, ValueError) as e:
        print(f"ppm_diff: {e}", file=sys.stderr)
        return 2
    if (wa, ha) != (wb, hb):
        print(f"ppm_diff: {wa} x {ha} against {wb} x {hb}", file=sys.stderr)
        return 2
    threshold = int(argv[3])
    differing = 0
    largest = 0
    if a != b:
        # Channel differences, then the largest of each pixel's three.
        diffs = bytes(abs(x - y) for x, y in zip(a, b))
        for i in range(0, len(diffs), 3):
            d = max(diffs[i], diffs[i + 1], diffs[i + 2])
            if d > threshold:
                differing += 1
            if d > largest:
                largest = d
    print(differing, wa * ha, largest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
