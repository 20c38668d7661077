#!/usr/bin/env python3
"""Draws the pictures of the shipped templates.

- The tip overlay (content/plugins/tip/*.png): the ring and the arrow mark
  the place to act on, the hand and the cross of arrows are the icons of
  "click" and "drag". Amber with a dark edge, so that they show on a light
  and on a dark scene alike.
- The default avatar (content/resources/Sprites/DefaultAvatar.png): a white
  head and shoulders on a slate disc, shown by the footer and the results
  screens until a user's avatar has arrived, and in its place when there is
  none or it cannot be fetched.

Standard library only; the same run gives the same bytes.

    python3 scripts/ui-sprites.py
"""

import math
import os
import struct
import zlib

AMBER = (255, 179, 0)
EDGE = (40, 26, 0)
SAMPLES = 4  # per axis, for smooth edges


def rounded_box(px, py, x0, y0, x1, y1, r):
    """Signed distance to a box with rounded corners (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def triangle(px, py, a, b, c):
    """Signed distance to a triangle (negative inside)."""
    def seg(p, q):
        ex, ey = q[0] - p[0], q[1] - p[1]
        wx, wy = px - p[0], py - p[1]
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        return math.hypot(wx - ex * t, wy - ey * t), ex * wy - ey * wx

    d = []
    signs = []
    for p, q in ((a, b), (b, c), (c, a)):
        dist, cross = seg(p, q)
        d.append(dist)
        signs.append(cross)
    inside = all(s >= 0 for s in signs) or all(s <= 0 for s in signs)
    return -min(d) if inside else min(d)


def render(width, height, shape, edge_width, fill=AMBER, edge=EDGE):
    """RGBA rows: the shape in fill over the shape grown by edge_width in edge."""
    rows = []
    n = SAMPLES
    for y in range(height):
        row = bytearray()
        for x in range(width):
            inner = outer = 0
            for j in range(n):
                for i in range(n):
                    d = shape(x + (i + 0.5) / n, y + (j + 0.5) / n)
                    if d <= 0:
                        inner += 1
                    if d <= edge_width:
                        outer += 1
            fi, fo = inner / (n * n), outer / (n * n)
            # fill over edge: alpha and premultiplied colour, then unpremultiply
            a = fi + fo * (1 - fi)
            if a <= 0:
                row += bytes(4)
                continue
            rgb = [(fill[k] * fi + edge[k] * fo * (1 - fi)) / a for k in range(3)]
            row += bytes([round(c) for c in rgb] + [round(a * 255)])
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ring(px, py):
    # 128 x 128: a ring of radius 52 and width 12 around the middle.
    return abs(math.hypot(px - 64, py - 64) - 52) - 6


def arrow(px, py):
    # 64 x 80, pointing down, its tip at the bottom edge.
    shaft = rounded_box(px, py, 22, 6, 42, 46, 4)
    head = triangle(px, py, (6, 40), (58, 40), (32, 74))
    return min(shaft, head)


def hand(px, py):
    # 64 x 64: a hand whose index finger points up.
    finger = rounded_box(px, py, 24, 4, 34, 38, 5)
    palm = rounded_box(px, py, 20, 28, 50, 58, 8)
    knuckles = min(rounded_box(px, py, 33, 22, 42, 40, 4.5), rounded_box(px, py, 41, 25, 50, 42, 4.5))
    thumb = rounded_box(px, py, 12, 32, 26, 44, 5)
    return min(finger, palm, knuckles, thumb)


def move(px, py):
    # 64 x 64: a cross of four arrows (move it over there).
    bars = min(rounded_box(px, py, 28, 14, 36, 50, 2), rounded_box(px, py, 14, 28, 50, 36, 2))
    heads = min(triangle(px, py, (32, 4), (22, 16), (42, 16)), triangle(px, py, (32, 60), (22, 48), (42, 48)),
                triangle(px, py, (4, 32), (16, 22), (16, 42)), triangle(px, py, (60, 32), (48, 22), (48, 42)))
    return min(bars, heads)


def layers(width, height, shapes):
    """RGBA rows of (shape, colour) pairs painted in order, each over the ones before."""
    rows = []
    n = SAMPLES
    for y in range(height):
        row = bytearray()
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied colour and alpha
            for j in range(n):
                for i in range(n):
                    px, py = x + (i + 0.5) / n, y + (j + 0.5) / n
                    colour = None
                    for shape, c in shapes:
                        if shape(px, py) <= 0:
                            colour = c
                    if colour:
                        for k in range(3):
                            acc[k] += colour[k]
                        acc[3] += 1
            if acc[3] == 0:
                row += bytes(4)
                continue
            row += bytes([round(acc[k] / acc[3]) for k in range(3)] + [round(acc[3] / (n * n) * 255)])
        rows.append(bytes(row))
    return rows


AVATAR_DISC = (100, 116, 139)
AVATAR_FIGURE = (255, 255, 255)


def avatar_disc(px, py):
    # 128 x 128: the disc that fills the picture.
    return math.hypot(px - 64, py - 64) - 63


def avatar_figure(px, py):
    # A head and, below it, the shoulders, cut off by the disc's edge.
    head = math.hypot(px - 64, py - 50) - 22
    shoulders = rounded_box(px, py, 22, 80, 106, 150, 34)
    return max(min(head, shoulders), avatar_disc(px, py))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content")
    tip = os.path.join(root, "plugins", "tip")
    pictures = [(os.path.join(tip, name + ".png"), w, h, render(w, h, shape, edge_width))
                for name, w, h, shape, edge_width in (("TipRing", 128, 128, ring, 3), ("TipArrow", 64, 80, arrow, 3),
                                                      ("TipHand", 64, 64, hand, 2.5), ("TipMove", 64, 64, move, 2.5))]
    pictures.append((os.path.join(root, "resources", "Sprites", "DefaultAvatar.png"), 128, 128,
                     layers(128, 128, ((avatar_disc, AVATAR_DISC), (avatar_figure, AVATAR_FIGURE)))))
    for path, w, h, rows in pictures:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(w, h, rows))
        print("ui-sprites.py:", os.path.normpath(path))


if __name__ == "__main__":
    main()
