#!/usr/bin/env python3
"""Checks `dicom_probe load` against dcmtk on dcmtk-made CT files.

Makes 512 x 512 16-bit CT images of a water phantom with a bone and an air
insert from text dumps with dump2dcm (unsigned 12-bit data with intercept
-1024, and signed 16-bit data with slope 0.5), converts them with dcmconv into
implicit VR little endian and explicit VR big endian, and compares what
dicom_probe prints with what dcmdump prints for the same file: the image
size, bit depth, rescale, first window, pixel spacing, reconstruction
diameter, transfer syntax and SOP class. The value range (min, max) is
checked against the phantom's known CT numbers, and the PGM against the grey
levels the first window gives them. An encapsulated (JPEG) file must be
refused with a message naming the compressed transfer syntax.

Usage: probe_load_vs_dcmdump.py DICOM_PROBE [KEEP_DIR]
Exit 0 all agree, 1 a difference or dcmtk missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SIZE = 512
# Stored values by region, and the CT numbers they mean after the rescale.
PHANTOMS = {
    # name: (bits stored, pixel representation, slope, intercept, stored by region)
    "unsigned12": (12, 0, "1", "-1024", {"air": 0, "water": 1024, "bone": 2024, "insert": 24}),
    "signed16": (16, 1, "0.5", "0", {"air": -2048, "water": 0, "bone": 2000, "insert": -1960}),
}
WINDOW = (40.0, 400.0)


def region(x, y):
    cx = cy = (SIZE - 1) / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > 200 ** 2:
        return "air"
    if (x - 300) ** 2 + (y - 200) ** 2 <= 30 ** 2:
        return "bone"
    if (x - 200) ** 2 + (y - 320) ** 2 <= 25 ** 2:
        return "insert"
    return "water"


def make_pixels(stored, signed):
    fmt = "<h" if signed else "<H"
    rows = []
    for y in range(SIZE):
        rows.append(b"".join(struct.pack(fmt, stored[region(x, y)]) for x in range(SIZE)))
    return b"".join(rows)


def dump_text(bits, signed, slope, intercept, pixel_file):
    return "\n".join([
        "(0002,0010) UI =LittleEndianExplicit",
        "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]",
        "(0008,0016) UI =CTImageStorage",
        "(0008,0018) UI [1.2.392.200036.9999.3.1]",
        "(0008,0060) CS [CT]",
        "(0010,0010) PN [Phantom^Water]",
        "(0018,0050) DS [5.0]",
        "(0018,0060) DS [120]",
        "(0018,1100) DS [250]",
        "(0018,5100) CS [HFS]",
        "(0020,0032) DS [-125\\-125\\0]",
        "(0020,0037) DS [1\\0\\0\\0\\1\\0]",
        "(0028,0002) US 1",
        "(0028,0004) CS [MONOCHROME2]",
        "(0028,0010) US %d" % SIZE,
        "(0028,0011) US %d" % SIZE,
        "(0028,0030) DS [0.48828125\\0.48828125]",
        "(0028,0100) US 16",
        "(0028,0101) US %d" % bits,
        "(0028,0102) US %d" % (bits - 1),
        "(0028,0103) US %d" % signed,
        "(0028,1050) DS [%g\\300]" % WINDOW[0],
        "(0028,1051) DS [%g\\1500]" % WINDOW[1],
        "(0028,1052) DS [%s]" % intercept,
        "(0028,1053) DS [%s]" % slope,
        "(7fe0,0010) OW =%s" % pixel_file,
        "",
    ])


DUMP_LINE = re.compile(r"^\(([0-9a-f]{4}),([0-9a-f]{4})\) (\S\S) (.*?)\s+#\s*(\d+|u/l),")


def dcmdump_values(path):
    out = subprocess.run(["dcmdump", "-q", "-Un", "-M", path], check=True, capture_output=True,
                         text=True, errors="replace").stdout
    values = {}
    for line in out.splitlines():
        m = DUMP_LINE.match(line)
        if not m:
            continue
        value = m.group(4)
        if value.startswith("[") and "]" in value:
            value = value[1:value.rindex("]")]
        values[(int(m.group(1), 16), int(m.group(2), 16))] = value.strip()
    return values


def probe_values(probe, path, pgm):
    res = subprocess.run([probe, "load", path, "--pgm", pgm], capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError("dicom_probe load %s failed: %s" % (path, res.stderr.strip()))
    return dict(line.split("=", 1) for line in res.stdout.splitlines() if "=" in line)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\n(\d+) (\d+)\n255\n", data)
    if not m:
        raise RuntimeError("%s is not an 8-bit PGM" % path)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():]


def window_grey(hu, center, width):
    low = center - 0.5 - (width - 1) / 2
    g = (hu - low) / (width - 1) * 255
    return int(round(min(max(g, 0.0), 255.0)))


def check_file(probe, path, kind, expected_ts, work, problems):
    bits, signed, slope, intercept, stored = PHANTOMS[kind]
    d = dcmdump_values(path)
    pgm = os.path.join(work, os.path.basename(path) + ".pgm")
    p = probe_values(probe, path, pgm)
    name = os.path.basename(path)

    def same(key, dicom_value, number=True):
        got = p.get(key)
        if got is None:
            problems.append("%s: %s missing" % (name, key))
            return
        ok = abs(float(got) - float(dicom_value)) < 1e-9 if number else got == dicom_value
        if not ok:
            problems.append("%s: %s=%s, dcmdump says %s" % (name, key, got, dicom_value))

    same("rows", d[(0x0028, 0x0010)])
    same("columns", d[(0x0028, 0x0011)])
    same("bits_allocated", d[(0x0028, 0x0100)])
    same("bits_stored", d[(0x0028, 0x0101)])
    same("high_bit", d[(0x0028, 0x0102)])
    same("pixel_representation", d[(0x0028, 0x0103)])
    same("rescale_slope", d[(0x0028, 0x1053)])
    same("rescale_intercept", d[(0x0028, 0x1052)])
    same("window_center", d[(0x0028, 0x1050)].split("\\")[0])
    same("window_width", d[(0x0028, 0x1051)].split("\\")[0])
    same("windows", len(d[(0x0028, 0x1050)].split("\\")))
    same("reconstruction_diameter", d[(0x0018, 0x1100)])
    same("transfer_syntax", d[(0x0002, 0x0010)], number=False)
    same("sop_class", d[(0x0008, 0x0016)], number=False)
    same("modality", d[(0x0008, 0x0060)], number=False)
    if p.get("transfer_syntax_code") != str(expected_ts):
        problems.append("%s: transfer_syntax_code=%s, expected %d"
                        % (name, p.get("transfer_syntax_code"), expected_ts))
    # The pixel size is the spacing, refined to diameter / size when they
    # agree within 0.01 mm; the field of view is the diameter.
    spacing = [float(v) for v in d[(0x0028, 0x0030)].split("\\")]
    diameter = float(d[(0x0018, 0x1100)])
    rows, columns = int(d[(0x0028, 0x0010)]), int(d[(0x0028, 0x0011)])
    want_x = diameter / columns if abs(diameter / columns - spacing[0]) < 0.01 else spacing[0]
    want_y = diameter / rows if abs(diameter / rows - spacing[1]) < 0.01 else spacing[1]
    same("pixel_size_x", want_x)
    same("pixel_size_y", want_y)
    if p.get("fov") != "%g\\%g" % (diameter, diameter):
        problems.append("%s: fov=%s, expected %g\\%g" % (name, p.get("fov"), diameter, diameter))
    spacing_text = "%.10g\\%.10g" % tuple(spacing)
    if p.get("pixel_spacing") != spacing_text:
        problems.append("%s: pixel_spacing=%s, dcmdump says %s"
                        % (name, p.get("pixel_spacing"), d[(0x0028, 0x0030)]))

    # Known CT numbers of the phantom.
    hu = {r: int(v * float(slope) + float(intercept)) for r, v in stored.items()}
    same("min", min(hu.values()))
    same("max", max(hu.values()))

    w, h, grey = read_pgm(pgm)
    if (w, h) != (columns, rows) or len(grey) != w * h:
        problems.append("%s: PGM is %dx%d with %d bytes" % (name, w, h, len(grey)))
        return
    for x, y in ((5, 5), (255, 255), (300, 200), (200, 320)):
        want = window_grey(hu[region(x, y)], *WINDOW)
        got = grey[y * w + x]
        if abs(got - want) > 1:
            problems.append("%s: PGM (%d, %d) is %d, the window gives %d for %s"
                            % (name, x, y, got, want, region(x, y)))


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if not all(shutil.which(t) for t in ("dump2dcm", "dcmconv", "dcmdump")):
        print("dcmtk is not installed: run scripts/install-deps")
        return 1
    probe = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) == 3 else tempfile.mkdtemp(prefix="probe_load_")
    os.makedirs(work, exist_ok=True)
    problems = []
    try:
        for kind, (bits, signed, slope, intercept, stored) in PHANTOMS.items():
            raw = os.path.join(work, kind + ".raw")
            with open(raw, "wb") as f:
                f.write(make_pixels(stored, signed))
            dump = os.path.join(work, kind + ".dump")
            with open(dump, "w") as f:
                f.write(dump_text(bits, signed, slope, intercept, raw))
            base = os.path.join(work, kind + "_el.dcm")
            subprocess.run(["dump2dcm", "-q", dump, base], check=True)
            files = [(base, 2)]
            for option, code, suffix in (("+ti", 0, "_il"), ("+tb", 3, "_eb")):
                out = os.path.join(work, kind + suffix + ".dcm")
                subprocess.run(["dcmconv", "-q", option, base, out], check=True)
                files.append((out, code))
            for path, code in files:
                check_file(probe, path, kind, code, work, problems)

        # Compressed pixel data: refused with a message naming the syntax.
        dump = os.path.join(work, "jpeg.dump")
        with open(dump, "w") as f:
            f.write("\n".join([
                "(0002,0010) UI =JPEGBaseline",
                "(0008,0016) UI =CTImageStorage",
                "(0008,0018) UI [1.2.392.200036.9999.3.2]",
                "(0028,0002) US 1",
                "(0028,0004) CS [MONOCHROME2]",
                "(0028,0010) US 8",
                "(0028,0011) US 8",
                "(0028,0100) US 8",
                "(0028,0101) US 8",
                "(0028,0102) US 7",
                "(0028,0103) US 0",
                "(7fe0,0010) OB (PixelSequence #=2)",
                "  (fffe,e000) pi (no value available)",
                "  (fffe,e000) pi ff\\d8\\ff\\d9",
                "(fffe,e0dd) na (SequenceDelimitationItem)",
                "",
            ]))
        jpeg = os.path.join(work, "jpeg.dcm")
        subprocess.run(["dump2dcm", "-q", dump, jpeg], check=True)
        res = subprocess.run([probe, "load", jpeg], capture_output=True, text=True)
        if res.returncode != 2 or "1.2.840.10008.1.2.4.50" not in res.stderr:
            problems.append("jpeg.dcm: exit %d, stderr %r" % (res.returncode, res.stderr))
    except (subprocess.CalledProcessError, RuntimeError, KeyError) as e:
        problems.append(str(e))
    finally:
        if len(sys.argv) == 2:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    if not problems:
        print("dicom_probe load agrees with dcmdump on every file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
