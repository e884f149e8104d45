#!/usr/bin/env python3
"""Writes the seed corpus of csvd_fuzz into fuzz/corpus/.

Layout of an input: an entry point byte (modulo 3: 0 CSVD, 1 the fixed-array status overload,
2 the interface for the caller's own matrices), then
  CSVD: a mode byte and five argument bytes (m, n, p, nu, nv; raw arguments when the mode's top
    three bits are set; with the top bits 110, m = 9 + byte % 56 rows in arrays of that many,
    n = 1 + byte % 8), then the entries;
  status overload: the same arguments, a byte that places the pointers (bits 0-2 all set: a
    null; bits 3-5 all set: s null; bit 6: u null, or u at a when bit 0 is set; bit 7: v null,
    or v at u when bit 1 is set), then the entries;
  interface: a byte with T (bits 0-1: float, double, long double), the layout (bit 2: column-
    major), the overload with E (bit 3), want_vh (bit 4) and Job (bits 5-6: None, Thin, Full);
    a shape byte (bit 0: n up to 8 rather than up to m, or with bit 1 wide; bit 1: the longer
    side 9 + byte % 56, the shorter 1 + byte % 8, p byte % 3 when wide; bit 2: the overload with
    jobvt, which bit 3 makes Thin and otherwise is want_vh's Full or None; top three bits set:
    raw ints) and the bytes of m, n, p (m = 1 + byte % 8 and so on, or raw ints: 0x7F INT_MAX,
    0x7E INT_MAX - 1, 0x80 INT_MIN, 0x81 INT_MIN + 1, else the signed byte); a byte for each of lda, ldu, ldvh,
    lde, lduhe (low nibble 10, 11: one or two short; 12: INT_MAX; 13: INT_MAX - 1, INT_MAX / 2,
    INT_MAX / 2 + 1, INT_MAX / 7 + 1 by the high nibble modulo 4; 14: INT_MIN, -1, 0, INT_MIN + 1
    likewise; otherwise the row length (row-major) or number of rows (column-major) plus the
    high nibble modulo 4); a byte that places the pointers (top bits 11: the low six bits make
    a, s, u, vh, e, uhe null; 01 with bit 0: vh at u, with bit 1: uhe at u; 10 with bit 1:
    uhe at e, in place); then
    the entries of A and E side by side, for arguments within the limits only.
The entries: a mode byte (low two bits: 0 or 2 nice values, 1 tagged parts, 3 raw 80-bit
patterns; bit 2 widens the nice values' exponent range) and an exponent byte, then the parts row
by row, real before imaginary.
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


def long_args(m, n, p, nu_choice, nv):
    """Argument bytes of more than 8 rows (9..64), n up to 8; nu_choice 2: 8 columns of U."""
    return bytes([0xC0, m - 9, n - 1, p, nu_choice, 1 if nv else 0])


def iface(t, col, extra, want_vh, job, shape, m, n, p, lds, place=0):
    """Interface bytes up to the entries; m, n, p as in-limit values unless shape is raw."""
    config = t | (4 if col else 0) | (8 if extra else 0) | (16 if want_vh else 0) | job << 5
    if shape & 0xE0 == 0xE0:
        dims = [m, n, p]
    elif shape & LONG_SIDE:  # the longer side 9 + byte % 56, first; the shorter 1 + byte % 8
        longer, shorter = (n, m) if shape & 1 else (m, n)
        dims = [longer - 9, shorter - 1, p]
    else:
        dims = [m - 1, n - 1, p]
    return bytes([2, config, shape] + dims + lds + [place])


EXACT = [0, 0, 0, 0, 0]
PAD = [0x10, 0x20, 0x30, 0x10, 0x20]  # one, two, three cells more
FLOAT, DOUBLE, LONG = 0, 1, 2
NONE, THIN, FULL = 0, 1, 2
RAW = 0xE0
WIDE, LONG_SIDE, JOBVT, JOBVT_THIN = 1, 2, 4, 8  # shape bits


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
    write("case1_5x5", bytes([0]) + args(5, 5, 0, 2, True) + bytes([0, 0]) + parts)
    rows4 = b"".join(nice(re) + nice(im) for k, (re, im) in enumerate(TABLE) if k % 5 < 4)
    write("case2_5x4", bytes([0]) + args(5, 4, 0, 2, True) + bytes([0, 0]) + rows4)
    write("one_by_one",
          bytes([0]) + args(1, 1, 0, 1, True) + bytes([0, 0]) + nice(-0.75) + nice(0.5))
    write("zero_8x8", bytes([0]) + args(8, 8, 0, 2, True) + bytes([0, 0]) + bytes(256))
    wide = b"".join(nice(rng.uniform(-1, 1)) for _ in range(2 * 8 * 8))
    write("wide_8x1_p7", bytes([0]) + args(8, 1, 7, 2, True) + bytes([4, 100]) + wide)
    raw = bytes(rng.randrange(256) for _ in range(2 * 6 * 6 * 10))
    write("raw_6x3_p3", bytes([0]) + args(6, 3, 3, 1, False) + bytes([3, 0]) + raw)
    tagged = b""
    for k in range(2 * 4 * 5):
        tag = k % 8
        if tag < 5:
            tagged += bytes([tag]) + nice(rng.uniform(-1, 1))
        elif tag < 7:
            tagged += bytes([tag, rng.randrange(20)])
        else:
            tagged += bytes([tag]) + bytes(rng.randrange(256) for _ in range(10))
    write("tagged_4x3_p2", bytes([0]) + args(4, 3, 2, 0, True) + bytes([1, 0]) + tagged)
    write("bad_args", bytes([0, 0xE0, 0x7F, 3, 0x80, 0xFF, 4]) + bytes([0, 0]) + parts)

    def draw(count):
        return b"".join(nice(rng.uniform(-1, 1)) for _ in range(2 * count))

    # The fixed-array status overload: as given, u at a (refused), v null with V not formed.
    write("status_5x5", bytes([1]) + args(5, 5, 0, 2, True) + bytes([0, 0, 0]) + parts)
    write("status_u_at_a", bytes([1]) + args(6, 4, 2, 2, True) + bytes([0x41, 0, 0]) + draw(36))
    write("status_v_null", bytes([1]) + args(4, 4, 0, 1, False) + bytes([0x80, 0, 0]) + draw(16))

    # The interface: every type and layout, both overloads, every Job, wide shapes, padding.
    write("api_f32_row_5x3_p2_full",
          iface(FLOAT, False, True, True, FULL, 0, 5, 3, 2, PAD) + bytes([0, 0]) + draw(25))
    write("api_f64_col_3x7_thin",
          iface(DOUBLE, True, False, True, THIN, 1, 3, 7, 0, PAD) + bytes([0, 0]) + draw(21))
    write("api_f80_col_8x8_none",
          iface(LONG, True, False, False, NONE, 0, 8, 8, 0, EXACT) + bytes([0, 0]) + draw(64))
    write("api_f80_row_2x8_full",
          iface(LONG, False, False, False, FULL, 1, 2, 8, 0, PAD) + bytes([0, 0]) + draw(16))
    write("api_f80_row_6x3_p3_in_place",
          iface(LONG, False, True, True, THIN, 0, 6, 3, 3, PAD, 0x82) + bytes([0, 0]) + draw(36))
    write("api_f32_tagged_4x2_p1",
          iface(FLOAT, True, True, True, FULL, 0, 4, 2, 1, EXACT) + bytes([1, 0]) + tagged[:120])
    # U^H E beyond float's range though E is not: A = (1/2, 1/2)^T, E = (FLT_MAX, FLT_MAX)^T.
    half, zero, flt_max = bytes([0]) + nice(0.5), bytes([5, 0]), bytes([5, 11])
    write("api_f32_uhe_beyond_float",
          iface(FLOAT, False, True, False, NONE, 0, 2, 1, 1, EXACT) + bytes([1, 0])
          + (half + half + flt_max + zero) * 2)
    # Unused arguments need no valid values: u null with ldu -1, vh at u with only V^H asked for.
    write("api_f64_u_unused",
          iface(DOUBLE, True, True, True, NONE, 0, 4, 4, 1, [0, 0x1E, 0, 0, 0], 0xC4)
          + bytes([0, 0]) + draw(20))
    write("api_f32_vh_at_u",
          iface(FLOAT, False, False, True, NONE, 0, 3, 3, 0, EXACT, 0x41) + bytes([0, 0]) + draw(9))
    # Outputs that start at one element: refused when both are written, kept apart otherwise.
    write("api_f64_uhe_at_u",
          iface(DOUBLE, True, True, True, THIN, 0, 5, 2, 2, PAD, 0x42) + bytes([0, 0]) + draw(20))
    write("api_f80_uhe_at_u_no_u",
          iface(LONG, False, True, True, NONE, 0, 5, 2, 2, PAD, 0x42) + bytes([0, 0]) + draw(20))
    # One line with a leading dimension of INT_MAX is within the limits.
    write("api_f80_row_1x5_huge_ld",
          iface(LONG, False, False, True, FULL, 1, 1, 5, 0, [0x0C, 0x0D, 0, 0, 0])
          + bytes([0, 0]) + draw(5))
    # Outside the limits: extreme m, n, p and leading dimensions, a too-short lda, a null s.
    write("api_int_min_m",
          iface(FLOAT, True, True, True, FULL, RAW, 0x80, 0x7F, 0x7E, [0x0E, 0x0C, 0x1E, 0, 0]))
    write("api_p_int_max_col",
          iface(DOUBLE, True, True, True, THIN, RAW, 3, 2, 0x7F, EXACT) + bytes([0, 0]) + draw(9))
    write("api_p_int_max_row",
          iface(LONG, False, True, False, NONE, RAW, 3, 2, 0x7F, [0, 0, 0, 0x0C, 0x0C])
          + bytes([0, 0]) + draw(9))
    # Leading dimensions whose last element's offset leaves int, on either side of that limit.
    write("api_lde_int_max_row",
          iface(DOUBLE, False, True, True, FULL, 0, 3, 2, 1, [0, 0, 0, 0x0C, 0x0C]) + bytes(2))
    write("api_lda_half_int_max_col",
          iface(FLOAT, True, False, True, THIN, 1, 2, 3, 0, [0x2D, 0, 0, 0, 0]) + bytes(2))
    write("api_lda_short",
          iface(DOUBLE, True, False, True, FULL, 0, 5, 5, 0, [0x0A, 0, 0, 0, 0]) + bytes(2))
    write("api_s_null",
          iface(FLOAT, False, True, True, THIN, 0, 4, 4, 2, EXACT, 0xC2) + bytes(2))

    # More rows than 8 in CSVD's own arrays: every column of U they hold, and fewer.
    write("long_20x3_p2_nu8", bytes([0]) + long_args(20, 3, 2, 2, True) + bytes([0, 0]) + draw(100))
    write("long_64x8_thin_u", bytes([0]) + long_args(64, 8, 0, 1, False) + bytes([0, 0]) + draw(512))
    write("long_status_12x3_p3", bytes([1]) + long_args(12, 3, 3, 2, True) + bytes([0, 0, 0])
          + draw(72))
    # The interface on tall and wide matrices: a full factor past 8 columns (rows), the thin
    # V^H of a wide one, jobvt's forms, a tall shape from raw ints.
    write("api_f64_col_40x5_p2_full",
          iface(DOUBLE, True, True, True, FULL, LONG_SIDE, 40, 5, 2, PAD) + bytes([0, 0]) + draw(280))
    write("api_f32_row_3x30_jobvt_thin",
          iface(FLOAT, False, False, False, FULL, LONG_SIDE | WIDE | JOBVT | JOBVT_THIN, 3, 30, 0, PAD)
          + bytes([0, 0]) + draw(90))
    write("api_f80_col_8x64_full_vh",
          iface(LONG, True, False, True, THIN, LONG_SIDE | WIDE, 8, 64, 0, EXACT) + bytes([0, 0])
          + draw(512))
    write("api_f64_row_64x8_jobvt_thin_no_u",
          iface(DOUBLE, False, True, False, NONE, LONG_SIDE | JOBVT | JOBVT_THIN, 64, 8, 0, PAD)
          + bytes([0, 0]) + draw(512))
    write("api_f80_row_100x3_raw",
          iface(LONG, False, False, True, THIN, RAW, 100, 3, 0, [0, 0x10, 0, 0, 0])
          + bytes([0, 0]) + draw(300))
    write("api_f32_col_3x20_p1_refused",
          iface(FLOAT, True, True, True, THIN, LONG_SIDE | WIDE, 3, 20, 1, EXACT) + bytes(2))


if __name__ == "__main__":
    main()
