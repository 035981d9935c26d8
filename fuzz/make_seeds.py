#!/usr/bin/env python3
"""Writes small image files into fuzz/decode_corpus, one per decoder and
attribute path: 16-bit grey (unsigned, signed, 12 of 16, big endian,
implicit), 8-bit grey (8 and 7 bits stored), multi-frame, modality and VOI
LUTs, padding, RGB in both planar configurations, palette colour with 8- and
16-bit indexes. Each file is 4 x 2 pixels so that the fuzzer runs fast.

Usage: fuzz/make_seeds.py [FOLDER]   (default: fuzz/decode_corpus)
"""
import os
import struct
import sys

EXPLICIT_LE = "1.2.840.10008.1.2.1"
EXPLICIT_BE = "1.2.840.10008.1.2.2"
IMPLICIT_LE = "1.2.840.10008.1.2"
CT = "1.2.840.10008.5.1.4.1.1.2"
LONG_VRS = {"OB", "OW", "OF", "SQ", "UT", "UN"}


def even(b, pad=b" "):
    return b if len(b) % 2 == 0 else b + pad


class Writer:
    def __init__(self, ts):
        self.ts = ts
        self.big = ts == EXPLICIT_BE
        self.explicit = ts != IMPLICIT_LE
        self.out = b""

    def u16(self, v, big=None):
        return struct.pack(">H" if (self.big if big is None else big) else "<H", v & 0xFFFF)

    def u32(self, v, big=None):
        return struct.pack(">I" if (self.big if big is None else big) else "<I", v)

    def element(self, group, elem, vr, value, meta=False):
        big = False if meta else self.big
        explicit = True if meta else self.explicit
        head = self.u16(group, big) + self.u16(elem, big)
        if explicit:
            head += vr.encode()
            if vr in LONG_VRS:
                head += b"\0\0" + self.u32(len(value), big)
            else:
                head += self.u16(len(value), big)
        else:
            head += self.u32(len(value), big)
        return head + value

    def add(self, group, elem, vr, value):
        self.out += self.element(group, elem, vr, value)
        return self

    def text(self, group, elem, vr, s):
        return self.add(group, elem, vr, even(s.encode(), b"\0" if vr == "UI" else b" "))

    def us(self, group, elem, v):
        return self.add(group, elem, "US", self.u16(v))

    def lut_sequence(self, elem, count, first, bits, data):
        item = self.element(0x0028, 0x3002, "US", self.u16(count) + self.u16(first) + self.u16(bits))
        item += self.element(0x0028, 0x3006, "OW", b"".join(self.u16(v) for v in data))
        body = self.u16(0xFFFE) + self.u16(0xE000) + self.u32(len(item)) + item
        return self.add(0x0028, elem, "SQ", body)

    def file(self):
        ts = even(self.ts.encode(), b"\0")
        meta = self.element(0x0002, 0x0002, "UI", even(CT.encode(), b"\0"), True)
        meta += self.element(0x0002, 0x0010, "UI", ts, True)
        group = self.element(0x0002, 0x0000, "UL", struct.pack("<I", len(meta)), True)
        return b"\0" * 128 + b"DICM" + group + meta + self.out


def grey(ts=EXPLICIT_LE, bits=16, stored=12, signed=0, frames=1, slope="1",
         intercept="-1024", photometric="MONOCHROME2", extra=None):
    w = Writer(ts)
    w.text(0x0008, 0x0016, "UI", CT).text(0x0008, 0x0060, "CS", "CT")
    w.text(0x0018, 0x1100, "DS", "2").text(0x0020, 0x0013, "IS", "1")
    w.us(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", photometric)
    if frames > 1:
        w.text(0x0028, 0x0008, "IS", str(frames))
    w.us(0x0028, 0x0010, 2).us(0x0028, 0x0011, 4)
    w.text(0x0028, 0x0030, "DS", "0.5\\0.5")
    w.us(0x0028, 0x0100, bits).us(0x0028, 0x0101, stored).us(0x0028, 0x0102, stored - 1)
    w.us(0x0028, 0x0103, signed)
    if extra:
        extra(w)
    w.text(0x0028, 0x1050, "DS", "40\\400").text(0x0028, 0x1051, "DS", "400\\1500")
    w.text(0x0028, 0x1052, "DS", intercept).text(0x0028, 0x1053, "DS", slope)
    n = 8 * frames
    values = [(i * 517) % (1 << stored) for i in range(n)]
    if bits == 16:
        pixels = b"".join(w.u16(v) for v in values)
        w.add(0x7FE0, 0x0010, "OW", pixels)
    else:
        w.add(0x7FE0, 0x0010, "OB", even(bytes(v & 0xFF for v in values), b"\0"))
    return w.file()


def colour(planar=None, palette_bits=None):
    w = Writer(EXPLICIT_LE)
    w.text(0x0008, 0x0016, "UI", CT)
    w.us(0x0028, 0x0002, 3 if planar is not None else 1)
    w.text(0x0028, 0x0004, "CS", "RGB" if planar is not None else "PALETTE COLOR")
    if planar is not None:
        w.us(0x0028, 0x0006, planar)
    w.us(0x0028, 0x0010, 2).us(0x0028, 0x0011, 4)
    bits = 8 if planar is not None else palette_bits
    w.us(0x0028, 0x0100, bits).us(0x0028, 0x0101, bits).us(0x0028, 0x0102, bits - 1)
    w.us(0x0028, 0x0103, 0)
    if planar is not None:
        w.add(0x7FE0, 0x0010, "OB", bytes((i * 37) & 0xFF for i in range(24)))
    else:
        for k, elem in enumerate((0x1101, 0x1102, 0x1103)):
            w.add(0x0028, elem, "US", w.u16(4) + w.u16(0) + w.u16(16))
        for k, elem in enumerate((0x1201, 0x1202, 0x1203)):
            w.add(0x0028, elem, "OW", b"".join(w.u16((k + 1) * j * 0x1000) for j in range(4)))
        if palette_bits == 16:
            w.add(0x7FE0, 0x0010, "OW", b"".join(w.u16(i % 5) for i in range(8)))
        else:
            w.add(0x7FE0, 0x0010, "OB", bytes(i % 5 for i in range(8)))
    return w.file()


def seeds():
    yield "ct12_unsigned_le.dcm", grey()
    yield "ct16_signed_le.dcm", grey(stored=16, signed=1, intercept="0")
    yield "ct12_big.dcm", grey(ts=EXPLICIT_BE)
    yield "ct12_implicit.dcm", grey(ts=IMPLICIT_LE)
    yield "grey8.dcm", grey(bits=8, stored=8, intercept="0")
    yield "grey8_7signed.dcm", grey(bits=8, stored=7, signed=1, intercept="0")
    yield "multiframe.dcm", grey(frames=3)
    yield "mono1_padding.dcm", grey(photometric="MONOCHROME1",
                                    extra=lambda w: w.us(0x0028, 0x0120, 0))
    yield "modality_lut.dcm", grey(intercept="0", extra=lambda w: w.lut_sequence(
        0x3000, 8, 100, 16, [10, 20, 30, 40, 50, 60, 70, 80]))
    yield "voi_lut_signed.dcm", grey(stored=16, signed=1, intercept="0", extra=lambda w: w.lut_sequence(
        0x3010, 16, 0xFC00, 12, list(range(0, 4096, 256))))
    yield "rgb_planar0.dcm", colour(planar=0)
    yield "rgb_planar1.dcm", colour(planar=1)
    yield "palette8.dcm", colour(palette_bits=8)
    yield "palette16.dcm", colour(palette_bits=16)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "decode_corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
