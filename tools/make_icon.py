#!/usr/bin/env python3
"""Draws Corvane's application icon: a small Warren truss (two chords, six
diagonals, joints as dots) in white on a rounded deep-blue square, RGBA,
anti-aliased by distance fields. Writes the PNG given as first argument, 256 x
256 or the size given as second argument (the menu bar's badge is 32 x 32;
below 256 the members and joints keep at least 1.8 and 3 pixels across)."""
import math
import sys

from png_rgba import write_png

N = int(sys.argv[2]) if len(sys.argv) > 2 else 256
S = N / 256
BLUE = (30, 58, 138)
WHITE = (255, 255, 255)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def rounded_box_dist(px, py, cx, cy, half, r):
    qx, qy = abs(px - cx) - (half - r), abs(py - cy) - (half - r)
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


# Truss: bottom chord y=170, top chord y=98, panel points every 60 px (at 256).
bottom = [(38 * S, 170 * S), (98 * S, 170 * S), (158 * S, 170 * S), (218 * S, 170 * S)]
top = [(68 * S, 98 * S), (128 * S, 98 * S), (188 * S, 98 * S)]
HALF_WIDTH = max(5.0 * S, 0.9)
JOINT_RADIUS = max(10.0 * S, 1.5)
members = [(bottom[0], bottom[-1]), (top[0], top[-1])]
for i in range(3):
    members.append((bottom[i], top[i]))
    members.append((top[i], bottom[i + 1]))
joints = bottom + top


def coverage(d):
    return max(0.0, min(1.0, 0.5 - d))


rows = []
for y in range(N):
    row = bytearray([0])
    for x in range(N):
        px, py = x + 0.5, y + 0.5
        box = coverage(rounded_box_dist(px, py, 128 * S, 128 * S, 120 * S, 44 * S))
        d = min(seg_dist(px, py, *a, *b) for a, b in members) - HALF_WIDTH
        d = min(d, min(math.hypot(px - jx, py - jy) for jx, jy in joints) - JOINT_RADIUS)
        ink = coverage(d) * box
        rgb = [round(BLUE[k] * (1 - ink) + WHITE[k] * ink) for k in range(3)]
        row += bytes(rgb + [round(255 * box)])
    rows.append(bytes(row))


write_png(sys.argv[1], N, N, rows)
