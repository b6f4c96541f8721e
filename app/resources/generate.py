#!/usr/bin/env python3
"""Writes the application's bundle resources (small images and sounds).

Run once from this folder when a resource changes; the files it writes are
kept in the source tree and copied into a device's bundle at install time.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    """An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y, width, height)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y, width, height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def shaded(rgb):
    """A button face: the colour, lighter at the top."""
    def pixel(x, y, w, h):
        k = 1.25 - 0.5 * y / max(h - 1, 1)
        return bytes([min(255, int(c * k)) for c in rgb] + [255])
    return pixel


def corners(rgb):
    """Rounded ends: opaque inside a circle of the image's height, clear outside."""
    def pixel(x, y, w, h):
        r = h / 2.0
        cx = w if x >= w / 2 else 0  # the round side faces out
        cx = r if cx == 0 else w - r
        inside = (x + 0.5 - cx) ** 2 + (y + 0.5 - r) ** 2 <= r * r or r <= x + 0.5 <= w - r
        k = 1.25 - 0.5 * y / max(h - 1, 1)
        return bytes([min(255, int(c * k)) for c in rgb] + [255 if inside else 0])
    return pixel


def disc(rgb, mark=None):
    """A coloured disc with an optional mark: 'x' (cancel), 'check', 'stack', 'person', 'photo'."""
    def pixel(x, y, w, h):
        u, v = (x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5
        if u * u + v * v > 0.25:
            return bytes([0, 0, 0, 0])
        on = False
        if mark == "x":
            on = abs(abs(u) - abs(v)) < 0.06 and abs(u) < 0.25
        elif mark == "check":
            on = (abs(v - (u + 0.05)) < 0.07 and -0.25 < u < 0.0) or (abs(v + 2 * u - 0.05) < 0.1 and 0 <= u < 0.22)
        elif mark == "stack":
            on = any(abs(v - d) < 0.04 and abs(u) < 0.22 for d in (-0.15, 0.0, 0.15))
        elif mark == "person":
            on = u * u + (v + 0.12) ** 2 < 0.012 or (v > 0.05 and u * u + (v - 0.3) ** 2 < 0.06)
        elif mark == "photo":
            on = abs(u) < 0.25 and abs(v) < 0.18 and not (abs(u) < 0.2 and abs(v) < 0.13)
        return bytes([255, 255, 255, 255]) if on else bytes(rgb + [255])
    return pixel


def aiff(path, frequency, seconds, rate=22050):
    """A mono 16-bit AIFF sound: a tone that fades out."""
    frames = int(rate * seconds)
    samples = b"".join(
        struct.pack(">h", int(12000 * (1 - i / frames) * math.sin(2 * math.pi * frequency * i / rate)))
        for i in range(frames))
    exponent = 16383 + int(math.floor(math.log2(rate)))
    mantissa = int(rate * 2 ** (63 - (exponent - 16383)))
    comm = struct.pack(">hIh", 1, frames, 16) + struct.pack(">HQ", exponent, mantissa)
    ssnd = struct.pack(">II", 0, 0) + samples
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


RED, GREEN = [200, 40, 40], [40, 170, 60]
for scale, suffix in ((1, ""), (2, "@2x")):
    png(f"LargeRedButton{suffix}.png", 4 * scale, 50 * scale, shaded(RED))
    png(f"LargeGreenButton{suffix}.png", 4 * scale, 50 * scale, shaded(GREEN))
    png(f"RedCorners{suffix}.png", 50 * scale, 50 * scale, corners(RED))
    png(f"GreenCorners{suffix}.png", 50 * scale, 50 * scale, corners(GREEN))
    png(f"AddressBookLink{suffix}.png", 30 * scale, 30 * scale, disc([60, 110, 200], "person"))
    png(f"PhotoAlbumLink{suffix}.png", 30 * scale, 30 * scale, disc([230, 150, 30], "photo"))
png("contact_thumb.png", 80, 80, disc([150, 150, 160], "person"))
png("multi.png", 30, 30, disc([90, 90, 90], "stack"))
png("Button.png", 30, 30, disc([30, 120, 230], "check"))
png("CancelButton.png", 30, 30, disc([60, 60, 60], "x"))
aiff("Pop.aiff", 880, 0.08)
aiff("Sosumi.aiff", 330, 0.25)
