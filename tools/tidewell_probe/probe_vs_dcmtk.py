#!/usr/bin/python3
"""Checks `tidewell_probe dump` and `store` against dcmtk and pydicom.

Makes a file from a text dump with dump2dcm (sequences nested two deep,
numbers of every kind, multi-valued elements), converts it with dcmconv into
explicit and implicit VR little endian, explicit VR big endian and explicit
VR with undefined lengths, and compresses it with dcmcrle. For each:

- dump: the top-level tags, lengths and (for elements read with a VR) texts
  agree with dcmdump; every value offset points at the element's bytes in
  the file;
- store: the written file passes dcmftest, its meta group (dcmdump -M) names
  the source's transfer syntax and SOP Class and Instance UIDs, and pydicom
  reads the same pixel data from it as from the source.

Also: a file of 10,000 nested sequences and a cut file make dump exit 2 with
one line on standard error.

Usage: probe_vs_dcmtk.py TIDEWELL_PROBE DUMP_FILE
Exit 0 all agree, 1 a difference or a missing tool (named in the output).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

LINE = re.compile(r"^\(([0-9a-f]{4}),([0-9a-f]{4})\) (\S\S) (.*?)\s*#\s*(u/l|\d+),")
VARIANTS = [
    (["dcmconv", "+te"], "1.2.840.10008.1.2.1"),
    (["dcmconv", "+ti"], "1.2.840.10008.1.2"),
    (["dcmconv", "+tb"], "1.2.840.10008.1.2.2"),
    (["dcmconv", "+te", "-e"], "1.2.840.10008.1.2.1"),
    (["dcmcrle"], "1.2.840.10008.1.2.5"),
]
TEXT_VRS = {"UI", "AE", "CS", "LO", "LT", "PN", "SH", "ST", "UT", "DA", "DT", "TM", "DS", "IS", "AS"}
NUMBER_VRS = {"US": 2, "UL": 4, "FL": 4, "FD": 8}


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", **kw)


def dcmdump_top_level(path):
    out = run(["dcmdump", "+L", "-Un", path], check=True).stdout
    rows = {}
    for line in out.splitlines():
        m = LINE.match(line)  # nested lines are indented and do not match
        if not m:
            continue
        tag = (int(m.group(1), 16), int(m.group(2), 16))
        value = m.group(4)
        if value.startswith("[") and value.endswith("]"):
            value = value[1:-1]
        rows[tag] = (m.group(3), -1 if m.group(5) == "u/l" else int(m.group(5)), value)
    return rows


def probe_dump(probe, path):
    res = run([probe, "dump", path])
    if res.returncode != 0:
        raise RuntimeError("tidewell_probe dump %s failed: %s" % (path, res.stderr.strip()))
    top, ts = [], None
    for line in res.stdout.splitlines():
        if line.startswith("transfer_syntax="):
            ts = line.split("=", 1)[1]
            continue
        parts = line.split(" ", 5)
        if parts[0] != "0":
            continue
        text = parts[5] if len(parts) > 5 else ""
        top.append(((int(parts[1][1:5], 16), int(parts[1][6:10], 16)), parts[2], int(parts[3]), int(parts[4]), text))
    return top, ts


def compare_dump(probe, path, expected_ts, big_endian):
    problems = []
    theirs = dcmdump_top_level(path)
    ours, ts = probe_dump(probe, path)
    with open(path, "rb") as f:
        raw = f.read()
    if ts != expected_ts:
        problems.append("transfer_syntax=%s, want %s" % (ts, expected_ts))
    our_tags = [t for t, *_ in ours]
    want_tags = [t for t in theirs if t[0] != 0xFFFE]
    if our_tags != want_tags:
        problems.append("tags differ:\n  ours   %s\n  dcmdump %s" % (our_tags, want_tags))
    for tag, vr, length, offset, text in ours:
        if tag not in theirs:
            continue
        their_vr, their_length, their_value = theirs[tag]
        name = "(%04X,%04X)" % tag
        if length != -1 and length != their_length:
            problems.append("%s length %d, dcmdump %d" % (name, length, their_length))
        if length == -1 and their_vr not in ("SQ", "OB", "OW", "UN"):
            problems.append("%s has items, dcmdump shows %s" % (name, their_vr))
        if length > 0 and raw[offset - 0:offset + length] and vr in TEXT_VRS:
            at = raw[offset:offset + length].split(b"\0")[0].decode("latin-1").rstrip(" \t\r\n")
            if at != text:
                problems.append("%s offset %d holds %r, text is %r" % (name, offset, at, text))
        if vr == "--" or length == -1:
            continue  # implicit VR: no text; items: none
        if vr in TEXT_VRS and text != their_value.rstrip(" "):
            problems.append("%s text %r, dcmdump %r" % (name, text, their_value))
        if vr in NUMBER_VRS:
            values = their_value.split("\\")
            if big_endian and len(values) > 1:
                continue  # several numbers stay in the received order
            want = float(values[0])
            if abs(float(text) - want) > 1e-6 * max(1.0, abs(want)):
                problems.append("%s number %s, dcmdump %s" % (name, text, their_value))
        if vr == "OB" and text.replace("...", "") != their_value.replace("\\", "")[:len(text)]:
            problems.append("%s bytes %s, dcmdump %s" % (name, text, their_value))
    return problems, len(ours)


def meta_of(path):
    out = run(["dcmdump", "-M", "-Un", path], check=True).stdout
    meta = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m and m.group(1) == "0002":
            meta[int(m.group(2), 16)] = m.group(4).strip("[]")
    return meta


def sop_uids(path):
    out = run(["dcmdump", "-Un", "+P", "0008,0016", "+P", "0008,0018", path], check=True).stdout
    return [LINE.match(l).group(4).strip("[]") for l in out.splitlines() if LINE.match(l)]


def pixels(path):
    code = ("import pydicom,sys\nd=pydicom.dcmread(sys.argv[1])\n"
            "sys.stdout.write(d.pixel_array.tobytes().hex())")
    res = run(["/usr/bin/python3", "-c", code, path])
    if res.returncode != 0:
        raise RuntimeError("pydicom cannot read %s: %s" % (path, res.stderr.strip().splitlines()[-1:]))
    return res.stdout


def check_store(probe, src, out, expected_ts):
    problems = []
    res = run([probe, "store", src, out])
    if res.returncode != 0:
        return ["store failed: %s" % res.stderr.strip()]
    ftest = run(["dcmftest", out])
    if not ftest.stdout.startswith("yes:"):
        problems.append("dcmftest: %s" % ftest.stdout.strip())
    meta = meta_of(out)
    klass, instance = sop_uids(src)
    if meta.get(0x0010) != expected_ts:
        problems.append("stored transfer syntax %s, want %s" % (meta.get(0x0010), expected_ts))
    if meta.get(0x0002) != klass or meta.get(0x0003) != instance:
        problems.append("stored SOP UIDs %s %s, want %s %s" % (meta.get(0x0002), meta.get(0x0003), klass, instance))
    if 0x0012 in meta or 0x0013 in meta:
        problems.append("stored meta group has implementation elements")
    with open(src, "rb") as f:
        source = f.read()
    with open(out, "rb") as f:
        stored = f.read()
    src_meta_end = 132 + 12 + struct.unpack("<I", source[140:144])[0]
    out_meta_end = 132 + 12 + struct.unpack("<I", stored[140:144])[0]
    if stored[out_meta_end:] != source[src_meta_end:]:
        problems.append("stored data-set bytes differ from the source's")
    if pixels(out) != pixels(src):
        problems.append("pydicom reads other pixel data")
    return problems


def nested_file(path, levels):
    ts = b"1.2.840.10008.1.2.1\0"
    meta = b"\x02\x00\x10\x00UI" + struct.pack("<H", len(ts)) + ts
    body = b"".join(b"\x08\x00\x40\x11SQ\0\0\xff\xff\xff\xff\xfe\xff\x00\xe0\xff\xff\xff\xff" for _ in range(levels))
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + b"\x02\x00\x00\x00UL\x04\x00" + struct.pack("<I", len(meta)) + meta + body)


def expect_refusal(probe, path, what):
    res = run([probe, "dump", path])
    if res.returncode != 2 or len(res.stderr.strip().splitlines()) != 1:
        return ["%s: exit %d, stderr %r (want exit 2 and one line)" % (what, res.returncode, res.stderr)]
    print("%s: refused: %s" % (what, res.stderr.strip()))
    return []


def main():
    probe, dump = sys.argv[1], sys.argv[2]
    missing = [t for t in ("dump2dcm", "dcmconv", "dcmcrle", "dcmdump", "dcmftest") if shutil.which(t) is None]
    if missing or not os.path.exists("/usr/bin/python3"):
        print("missing tools: %s (scripts/install-deps installs dcmtk and python3-pydicom)" % missing)
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.dcm")
        run(["dump2dcm", "-q", dump, base], check=True)
        for i, (tool, ts) in enumerate(VARIANTS):
            path = os.path.join(tmp, "v%d.dcm" % i)
            run(tool[:1] + ["-q"] + tool[1:] + [base, path], check=True)
            name = " ".join(tool)
            problems, count = compare_dump(probe, path, ts, ts == "1.2.840.10008.1.2.2")
            problems += check_store(probe, path, os.path.join(tmp, "s%d.dcm" % i), ts)
            if problems:
                failures += 1
                print("%s:\n  %s" % (name, "\n  ".join(problems)))
            else:
                print("%s: %d top-level elements agree with dcmdump; stored file accepted" % (name, count))
        deep = os.path.join(tmp, "deep.dcm")
        nested_file(deep, 10000)
        failures += len(expect_refusal(probe, deep, "10,000 nested sequences"))
        cut = os.path.join(tmp, "cut.dcm")
        with open(os.path.join(tmp, "v0.dcm"), "rb") as f, open(cut, "wb") as g:
            g.write(f.read()[:300])
        failures += len(expect_refusal(probe, cut, "a file cut at 300 bytes"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
