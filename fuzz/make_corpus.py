#!/usr/bin/env python3
"""Writes the seed corpus of csvd_fuzz into fuzz/corpus/.

Layout of an input: a mode byte and five argument bytes (m, n, p, nu, nv; raw arguments when the
mode's top three bits are set), an entry mode byte (low two bits: 0 or 2 nice values, 1 tagged
parts, 3 raw 80-bit patterns; bit 2 widens the nice values' exponent range) and an exponent
byte, then the parts row by row, real before imaginary.
"""
import os
import random
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# Test case 1's matrix, four decimals, as the program builds it.
TABLE = [
    (0.4499, -0.1267), (-0.2361, 0.0775), (0.5008, -0.7799), (-0.7702, -0.3143), (-0.5084, 0.5621),
    (-0.8432, -0.3443), (0.0186, -0.6332), (0.3505, 0.0166), (-0.8892, 0.2657), (-0.5066, 0.6005),
    (0.5896, 0.2601), (0.8928, 0.0103), (0.4350, -0.2666), (-0.7799, -0.5512), (-0.1022, -0.4500),
    (0.3911, 0.3234), (-0.5605, 0.7638), (-0.2009, 0.2707), (0.0314, -0.4336), (-0.1046, 0.3267),
    (-0.1395, -0.1561), (0.3064, 0.0263), (-0.0975, 0.9019), (0.2491, 0.5787), (0.4106, -0.8102),
]


def args(m, n, p, nu_choice, nv):
    """In-limit argument bytes: m, n, p as the target reads them; nu_choice 0: 0, 1: n, 2: m."""
    return bytes([0, m - 1, n - 1, p, nu_choice, 1 if nv else 0])


def nice(x):
    """A part in [-1, 1) as 16 bits at exponent 0."""
    return struct.pack("<h", max(-32768, min(32767, round(x * 32768))))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    rng = random.Random(20240)
    os.makedirs(HERE, exist_ok=True)
    parts = b"".join(nice(re) + nice(im) for re, im in TABLE)
    write("case1_5x5", args(5, 5, 0, 2, True) + bytes([0, 0]) + parts)
    rows4 = b"".join(nice(re) + nice(im) for k, (re, im) in enumerate(TABLE) if k % 5 < 4)
    write("case2_5x4", args(5, 4, 0, 2, True) + bytes([0, 0]) + rows4)
    write("one_by_one", args(1, 1, 0, 1, True) + bytes([0, 0]) + nice(-0.75) + nice(0.5))
    write("zero_8x8", args(8, 8, 0, 2, True) + bytes([0, 0]) + bytes(256))
    wide = b"".join(nice(rng.uniform(-1, 1)) for _ in range(2 * 8 * 8))
    write("wide_8x1_p7", args(8, 1, 7, 2, True) + bytes([4, 100]) + wide)
    raw = bytes(rng.randrange(256) for _ in range(2 * 6 * 6 * 10))
    write("raw_6x3_p3", args(6, 3, 3, 1, False) + bytes([3, 0]) + raw)
    tagged = b""
    for k in range(2 * 4 * 5):
        tag = k % 8
        if tag < 5:
            tagged += bytes([tag]) + nice(rng.uniform(-1, 1))
        elif tag < 7:
            tagged += bytes([tag, rng.randrange(20)])
        else:
            tagged += bytes([tag]) + bytes(rng.randrange(256) for _ in range(10))
    write("tagged_4x3_p2", args(4, 3, 2, 0, True) + bytes([1, 0]) + tagged)
    write("bad_args", bytes([0xE0, 0x7F, 3, 0x80, 0xFF, 4]) + bytes([0, 0]) + parts)


if __name__ == "__main__":
    main()
