#!/usr/bin/env python3
"""Checks `dicom_probe walk` against dcmtk's dcmdump on dcmtk-made files.

Makes a file from a text dump with dump2dcm, converts it with dcmconv into
every uncompressed transfer syntax (defined and undefined sequence lengths,
with and without file meta information), and compares the top-level tags and
lengths that dicom_probe reports with those that dcmdump prints. Private
elements, which the walk never records, are left out; a group length
element is compared by tag only (the walk records it without its value).

Usage: probe_vs_dcmdump.py DICOM_PROBE DUMP_FILE
Exit 0 all agree, 1 a difference or dcmtk missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINE = re.compile(r"^\(([0-9a-fA-F]{4}),([0-9a-fA-F]{4})\) (\S\S) .*#\s*(u/l|\d+),")
VARIANTS = [
    # (dcmconv options, expected transfer syntax code)
    (["+te"], 2), (["+ti"], 0), (["+tb"], 3),
    (["+te", "-e"], 2), (["+ti", "-e"], 0), (["+tb", "-e"], 3),
    (["+te", "+g"], 2), (["+ti", "+g"], 0),
    (["+te", "-F"], 2), (["+ti", "-F"], 0),
]


def dcmdump_top_level(path):
    out = subprocess.run(["dcmdump", "-q", path], check=True, capture_output=True, text=True,
                         errors="replace").stdout
    rows = []
    for line in out.splitlines():
        m = LINE.match(line)  # nested lines are indented and do not match
        if not m:
            continue
        group, element = int(m.group(1), 16), int(m.group(2), 16)
        if group & 1 or group == 0xFFFE:
            continue
        length = -1 if m.group(4) == "u/l" else int(m.group(4))
        rows.append((group, element, length))
    return rows


def probe_top_level(probe, path):
    res = subprocess.run([probe, "walk", path], capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError("dicom_probe walk %s failed: %s" % (path, res.stderr.strip()))
    rows, code = [], None
    for line in res.stdout.splitlines():
        if line.startswith("transfer_syntax="):
            code = int(line.split("=", 1)[1])
            continue
        depth, tag, _vr, length, _offset = line.split()
        assert depth == "0", line
        group, element = int(tag[1:5], 16), int(tag[6:10], 16)
        rows.append((group, element, int(length)))
    return rows, code


def same(ours, theirs):
    if len(ours) != len(theirs):
        return False
    for (g1, e1, l1), (g2, e2, l2) in zip(ours, theirs):
        if (g1, e1) != (g2, e2):
            return False
        if e1 != 0 and l1 != l2:
            return False
    return True


def main():
    probe, dump = sys.argv[1], sys.argv[2]
    for tool in ("dump2dcm", "dcmconv", "dcmdump"):
        if shutil.which(tool) is None:
            print("dcmtk tool %s not found: run scripts/install-deps" % tool)
            return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.dcm")
        subprocess.run(["dump2dcm", "-q", dump, base], check=True)
        for options, code in VARIANTS:
            path = os.path.join(tmp, "v%s.dcm" % "".join(o.strip("+-=") for o in options))
            subprocess.run(["dcmconv", "-q"] + options + [base, path], check=True)
            theirs = dcmdump_top_level(path)
            ours, our_code = probe_top_level(probe, path)
            name = "dcmconv " + " ".join(options)
            if not same(ours, theirs):
                failures += 1
                print("%s: top-level elements differ\n  dicom_probe: %s\n  dcmdump:     %s"
                      % (name, ours, theirs))
            elif our_code != code:
                failures += 1
                print("%s: transfer_syntax=%s, expected %d" % (name, our_code, code))
            else:
                print("%s: %d top-level elements agree" % (name, len(ours)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
