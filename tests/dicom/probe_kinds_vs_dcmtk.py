#!/usr/bin/env python3
"""Checks `dicom_probe load` on dcmtk-made images of every decoded kind.

Makes small images from text dumps with dump2dcm (8-bit unsigned of odd size,
8-bit signed, 12-bit signed, multi-frame, a modality LUT in a sequence of
undefined length behind nested private sequences, RGB in both planar
configurations, palette colour with 8-bit and 16-bit indexes), converts each
with dcmconv into implicit VR little endian and explicit VR big endian with
sequences of undefined length, and
compares what dicom_probe prints with values worked out by hand: the size,
the frame count, the value range of the first frame (grey) and the colour
bytes of the PPM (colour).

Usage: probe_kinds_vs_dcmtk.py DICOM_PROBE [KEEP_DIR]
Exit 0 all agree, 1 a difference or dcmtk missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

COMMON = [
    "(0002,0010) UI =LittleEndianExplicit",
    "(0008,0016) UI =CTImageStorage",
    "(0008,0018) UI [1.2.392.200036.9999.4.1]",
    "(0008,0060) CS [CT]",
]


def grey(rows, cols, bits_stored, signed, samples, bits=16, more=()):
    return [
        "(0028,0002) US 1", "(0028,0004) CS [MONOCHROME2]",
        "(0028,0010) US %d" % rows, "(0028,0011) US %d" % cols,
        "(0028,0100) US %d" % bits, "(0028,0101) US %d" % bits_stored,
        "(0028,0102) US %d" % (bits_stored - 1), "(0028,0103) US %d" % signed,
    ] + list(more), struct.pack("<%d%s" % (len(samples), "B" if bits == 8 else "H"), *samples)


def rgb(planar, pixels):
    return [
        "(0028,0002) US 3", "(0028,0004) CS [RGB]", "(0028,0006) US %d" % planar,
        "(0028,0010) US 1", "(0028,0011) US 3", "(0028,0100) US 8", "(0028,0101) US 8",
        "(0028,0102) US 7", "(0028,0103) US 0",
    ], bytes(pixels)


def palette(bits, indexes, work, name):
    # 16 entries from value 5 on: red 10 k, green 3 k, blue 255 - k (high bytes of 16-bit words).
    lines = ["(0028,0002) US 1", "(0028,0004) CS [PALETTE COLOR]", "(0028,0010) US 1",
             "(0028,0011) US %d" % len(indexes), "(0028,0100) US %d" % bits,
             "(0028,0101) US %d" % bits, "(0028,0102) US %d" % (bits - 1), "(0028,0103) US 0"]
    for n, (tag, f) in enumerate((("1201", lambda k: 10 * k), ("1202", lambda k: 3 * k),
                                  ("1203", lambda k: 255 - k))):
        lut = os.path.join(work, "%s.lut%d" % (name, n))
        with open(lut, "wb") as out:
            out.write(struct.pack("<16H", *[f(k) << 8 for k in range(16)]))
        lines += ["(0028,110%d) US 16\\5\\16" % (n + 1), "(0028,%s) OW =%s" % (tag, lut)]
    fmt = "<%dB" % len(indexes) if bits == 8 else "<%dH" % len(indexes)
    return lines, struct.pack(fmt, *indexes)


NESTED_LUT = [
    "(0009,0010) LO [QUINTARA TEST]",
    "(0009,1001) SQ (Sequence with undefined length #=1)",
    "(fffe,e000) na (Item with undefined length #=2)",
    "(0009,1002) SQ (Sequence with undefined length #=1)",
    "(fffe,e000) na (Item with undefined length #=1)",
    "(0028,0010) US 999",
    "(fffe,e00d) na (ItemDelimitationItem)",
    "(fffe,e0dd) na (SequenceDelimitationItem)",
    "(fffe,e00d) na (ItemDelimitationItem)",
    "(fffe,e0dd) na (SequenceDelimitationItem)",
    "(0028,3000) SQ (Sequence with undefined length #=1)",
    "(fffe,e000) na (Item with undefined length #=2)",
    "(0028,3002) US 3\\100\\16",
    "(0028,3006) US 10\\20\\30",
    "(fffe,e00d) na (ItemDelimitationItem)",
    "(fffe,e0dd) na (SequenceDelimitationItem)",
]


def cases(work):
    # name: (lines, pixel bytes, expected key=value lines, expected colour bytes or None)
    rescale = ["(0028,1052) DS [-5]", "(0028,1053) DS [1]", "(0028,0008) IS [3]"]
    return {
        # 0 becomes 1 on unsigned output; 15 samples: an odd value length.
        "u8odd": grey(3, 5, 8, 0, range(0, 15 * 17, 17), bits=8)
        + ({"rows": "3", "columns": "5", "min": "1", "max": "238"}, None),
        "s8": grey(1, 4, 8, 1, [0x80, 0xFF, 0x7F, 0x01], bits=8)
        + ({"min": "-128", "max": "127"}, None),
        # Sign extended from bit 11, the upper bits ignored.
        "s12": grey(2, 3, 12, 1, [0x0FFF, 0x0800, 0xF7FF, 1, 0x07FF, 0x1000])
        + ({"min": "-2048", "max": "2047"}, None),
        # The range is that of the first frame (10..13 less 5).
        "frames": grey(2, 2, 16, 0, range(10, 22), more=rescale)
        + ({"frames": "3", "min": "5", "max": "8"}, None),
        # 50 below the LUT -> 10, 101 -> 20, 500 and 102 at or past its end -> 30.
        "lut": grey(2, 2, 16, 0, [50, 101, 500, 102], more=NESTED_LUT)
        + ({"rows": "2", "min": "10", "max": "30"}, None),
        "rgb0": rgb(0, [10, 20, 30, 40, 50, 60, 70, 80, 90])
        + ({}, [10, 20, 30, 40, 50, 60, 70, 80, 90]),
        "rgb1": rgb(1, [10, 40, 70, 20, 50, 80, 30, 60, 90])
        + ({}, [10, 20, 30, 40, 50, 60, 70, 80, 90]),
        # Indexes at or below 5 take entry 0, at or above 20 entry 15.
        "pal8": palette(8, [0, 5, 10, 20, 200], work, "pal8")
        + ({}, [0, 0, 255] * 2 + [50, 15, 250] + [150, 45, 240] * 2),
        "pal16": palette(16, [0, 5, 10, 20, 200], work, "pal16")
        + ({}, [0, 0, 255] * 2 + [50, 15, 250] + [150, 45, 240] * 2),
    }


def make(work, name, lines, pixels):
    raw = os.path.join(work, name + ".raw")
    with open(raw, "wb") as out:
        out.write(pixels)
    vr = "OB" if "(0028,0100) US 8" in lines else "OW"
    dump = os.path.join(work, name + ".dump")
    with open(dump, "w") as out:
        out.write("\n".join(COMMON + lines + ["(7fe0,0010) %s =%s" % (vr, raw), ""]))
    path = os.path.join(work, name + ".dcm")
    subprocess.run(["dump2dcm", "-q", dump, path], check=True)
    return path


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if not all(shutil.which(t) for t in ("dump2dcm", "dcmconv")):
        print("dcmtk is not installed: run scripts/install-deps")
        return 1
    probe = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) == 3 else tempfile.mkdtemp(prefix="probe_kinds_")
    os.makedirs(work, exist_ok=True)
    problems = []
    for name, (lines, pixels, want, colour) in cases(work).items():
        source = make(work, name, lines, pixels)
        for options in (["+te"], ["+ti", "-e"], ["+tb", "-e"]):
            path = "%s%s.dcm" % (source[:-4], options[0][1:])
            subprocess.run(["dcmconv", "-q"] + options + [source, path], check=True)
            ppm = path + ".ppm"
            res = subprocess.run([probe, "load", path, "--pgm", ppm], capture_output=True, text=True)
            label = "%s %s" % (name, " ".join(options))
            if res.returncode != 0:
                problems.append("%s: load failed: %s" % (label, res.stderr.strip()))
                continue
            got = dict(l.split("=", 1) for l in res.stdout.splitlines() if "=" in l)
            for key, value in want.items():
                if got.get(key) != value:
                    problems.append("%s: %s=%s, expected %s" % (label, key, got.get(key), value))
            if colour is not None:
                with open(ppm, "rb") as f:
                    data = f.read()
                body = list(data[data.index(b"255\n") + 4:])
                if not data.startswith(b"P6") or body != colour:
                    problems.append("%s: colour bytes %s, expected %s" % (label, body, colour))
    if len(sys.argv) == 2:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
