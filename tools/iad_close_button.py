#!/usr/bin/env python3
"""Draws the close button of the ad network adapter's full-screen ads.

Two RGBA PNGs, 25 x 25 and 50 x 50 pixels: a white cross on a black disc
with a thin white rim, transparent outside, edges smoothed by 8 x 8
supersampling. Prints each as standard Base64 in C++ string-literal lines,
ready for ads/mediation/iad/GADMAdapterIAdIntrinsicImages.cpp. Needs only the
standard library, so the output is the same wherever it runs.
"""
import base64
import math
import struct
import zlib

SAMPLES = 8
DISC = 0.42     # black disc radius, as a share of the side
RIM = 0.47      # outer radius of the white rim
ARM = 0.24      # half length of each bar of the cross
BAR = 0.05      # half thickness of each bar


def colour_at(x, y):
    """None outside the button, else 255 (white) or 0 (black)."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > RIM:
        return None
    if r > DISC:
        return 255
    for ax, ay in ((1, 1), (1, -1)):
        n = math.sqrt(2)
        along = (dx * ax + dy * ay) / n
        across = (dx * ay - dy * ax) / n
        if abs(along) <= ARM and abs(across) <= BAR:
            return 255
    return 0


def pixels(side):
    rows = []
    for py in range(side):
        row = bytearray()
        for px in range(side):
            covered, light = 0, 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / side, (py + (sy + 0.5) / SAMPLES) / side)
                    if c is not None:
                        covered += 1
                        light += c
            alpha = round(255 * covered / SAMPLES ** 2)
            grey = round(light / covered) if covered else 0
            row += bytes((grey, grey, grey, alpha))
        rows.append(bytes(row))
    return rows


def png(side):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in pixels(side))
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    for name, side in (("kAdapterCloseButton", 25), ("kAdapterCloseButton2x", 50)):
        text = base64.b64encode(png(side)).decode("ascii")
        print(f"// {side} x {side} pixels, {len(text)} characters")
        print(f"const char* const {name} =")
        for i in range(0, len(text), 100):
            print(f'    "{text[i:i + 100]}"')
        print("    ;")


if __name__ == "__main__":
    main()
