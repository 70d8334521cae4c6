#!/usr/bin/env python3
"""Plots gain control's convergence from the camera benchmark's records.

    bench/plot_agc.py CSV_DIR OUT.png

Reads CSV_DIR/agc_<run>.csv (frame, bright level of the frame gain control
analysed, wheel level) for the runs od3_bright, od3_dark, od9_bright and
od9_dark, and draws the bright level against the frames gain control took, with
the target band shaded. Written with the standard library only (its own PNG
writer and a 5 x 7 digit font), so the benchmark machine needs nothing more.
"""
import csv
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 560, 320
LEFT, RIGHT, TOP, BOTTOM = 44, 16, 14, 30
RUNS = [  # file, colour, dashed
    ("od3_bright", (200, 40, 40), False),
    ("od3_dark", (40, 80, 200), False),
    ("od9_bright", (200, 40, 40), True),
    ("od9_dark", (40, 80, 200), True),
]
TARGET, BAND = 127, 8  # bright level 127 +- 1/32 of 256

DIGITS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
}


class Canvas:
    def __init__(self):
        self.px = [[(255, 255, 255)] * WIDTH for _ in range(HEIGHT)]

    def dot(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, colour, dashed=False):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            if dashed and (i // 4) % 2:
                continue
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            self.dot(x, y, colour)
            self.dot(x, y + 1, colour)

    def text(self, x, y, s, colour=(0, 0, 0)):
        for ch in s:
            for row, bits in enumerate(DIGITS.get(ch, ["00000"] * 7)):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.dot(x + col, y + row, colour)
            x += 6

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    runs = []
    for name, colour, dashed in RUNS:
        path = os.path.join(sys.argv[1], "agc_%s.csv" % name)
        with open(path) as f:
            points = [(int(r["frame"]), int(r["bright"])) for r in csv.DictReader(f)]
        runs.append((points, colour, dashed))
    frames = max(p[-1][0] for p, _, _ in runs)
    c = Canvas()
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
    fx = lambda f: LEFT + round(f * plot_w / frames)
    fy = lambda b: TOP + plot_h - round(b * plot_h / 255)
    for y in range(fy(TARGET + BAND), fy(TARGET - BAND) + 1):
        for x in range(LEFT, LEFT + plot_w):
            c.dot(x, y, (215, 240, 215))
    c.line(LEFT, TOP, LEFT, TOP + plot_h, (0, 0, 0))
    c.line(LEFT, TOP + plot_h, LEFT + plot_w, TOP + plot_h, (0, 0, 0))
    for b in (0, 64, 127, 191, 255):
        c.line(LEFT - 4, fy(b), LEFT, fy(b), (0, 0, 0))
        c.text(LEFT - 8 - 6 * len(str(b)), fy(b) - 3, str(b))
    step = 10 if frames <= 100 else 20
    for f in range(0, frames + 1, step):
        c.line(fx(f), TOP + plot_h, fx(f), TOP + plot_h + 4, (0, 0, 0))
        c.text(fx(f) - 3 * len(str(f)), TOP + plot_h + 8, str(f))
    c.line(fx(30), TOP, fx(30), TOP + plot_h, (120, 120, 120), dashed=True)
    for points, colour, dashed in runs:
        # Hold each analysed value over the skipped frames that follow it.
        for (f0, b0), (f1, b1) in zip(points, points[1:]):
            c.line(fx(f0), fy(b0), fx(f1), fy(b0), colour, dashed)
            c.line(fx(f1), fy(b0), fx(f1), fy(b1), colour, dashed)
    c.png(sys.argv[2])


if __name__ == "__main__":
    main()
