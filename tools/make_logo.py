#!/usr/bin/env python3
"""Draws the Tavrin logo shown on the sibling-product card: a ring holding a
small triangulated truss, then the word TAVRIN in round-capped strokes, on a
transparent background, 600 x 132 RGBA, anti-aliased by distance fields.
Writes the PNG given as argument."""
import math
import sys

from png_rgba import write_png

W, H = 600, 132
TEAL = (15, 118, 110)
SLATE = (30, 41, 59)


def seg_dist(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def right_arc_dist(px, py, c, r):
    """Distance to the right half of a circle (the bowl of the R)."""
    cx, cy = c
    if px >= cx:
        return abs(math.hypot(px - cx, py - cy) - r)
    return min(math.hypot(px - cx, py - cy - r), math.hypot(px - cx, py - cy + r))


# The mark: a ring of radius 46 around (66, 66) holding a triangle with its
# joints as dots.
RING_C, RING_R = (66.0, 66.0), 46.0
TRI = [(40.0, 86.0), (92.0, 86.0), (66.0, 40.0)]
MARK_SEGS = [(TRI[0], TRI[1]), (TRI[1], TRI[2]), (TRI[2], TRI[0]), ((66.0, 86.0), TRI[2])]

# The word: letters 72 high from y = 30, strokes 12 wide.
TOP, BOTTOM, MID = 30.0, 102.0, 76.0


def letters():
    segs, arcs = [], []
    x = 150.0

    def seg(x0, y0, x1, y1):
        segs.append(((x + x0, y0), (x + x1, y1)))

    # T
    seg(0, TOP, 56, TOP)
    seg(28, TOP, 28, BOTTOM)
    x += 56 + 22
    # A
    seg(0, BOTTOM, 30, TOP)
    seg(30, TOP, 60, BOTTOM)
    seg(12, MID, 48, MID)
    x += 60 + 22
    # V
    seg(0, TOP, 30, BOTTOM)
    seg(30, BOTTOM, 60, TOP)
    x += 60 + 22
    # R
    seg(0, TOP, 0, BOTTOM)
    seg(0, TOP, 30, TOP)
    seg(0, TOP + 40, 30, TOP + 40)
    arcs.append(((x + 30, TOP + 20), 20.0))
    seg(24, TOP + 40, 54, BOTTOM)
    x += 54 + 22
    # I
    seg(6, TOP, 6, BOTTOM)
    x += 12 + 22
    # N
    seg(0, BOTTOM, 0, TOP)
    seg(0, TOP, 52, BOTTOM)
    seg(52, BOTTOM, 52, TOP)
    return segs, arcs


WORD_SEGS, WORD_ARCS = letters()


def coverage(d):
    return max(0.0, min(1.0, 0.5 - d))


rows = []
for y in range(H):
    row = bytearray([0])
    for x in range(W):
        px, py = x + 0.5, y + 0.5
        if px < 130:
            d = abs(math.hypot(px - RING_C[0], py - RING_C[1]) - RING_R) - 4.0
            d = min(d, min(seg_dist(px, py, a, b) for a, b in MARK_SEGS) - 3.5)
            d = min(d, min(math.hypot(px - jx, py - jy) for jx, jy in TRI) - 7.0)
            colour = TEAL
        else:
            d = min(seg_dist(px, py, a, b) for a, b in WORD_SEGS)
            d = min([d] + [right_arc_dist(px, py, c, r) for c, r in WORD_ARCS]) - 6.0
            colour = SLATE
        a = coverage(d)
        row += bytes(list(colour) + [round(255 * a)])
    rows.append(bytes(row))


write_png(sys.argv[1], W, H, rows)
