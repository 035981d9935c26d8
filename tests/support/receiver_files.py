"""Shared by the receiver's peer tests: DICOM files made with pydicom,
dcmtk runs, and the check that every source was stored once, intact."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

CT = "1.2.840.10008.5.1.4.1.1.2"
MR = "1.2.840.10008.5.1.4.1.1.4"
SC = "1.2.840.10008.5.1.4.1.1.7"
ECHO = "1.2.840.10008.1.1"
SYNTAXES = {"IMP": ImplicitVRLittleEndian, "ELE": ExplicitVRLittleEndian, "EBE": ExplicitVRBigEndian,
            "DEF": "1.2.840.10008.1.2.1.99", "J2K": "1.2.840.10008.1.2.4.90"}


def saltmere(abstracts=(("ECHO", ECHO), ("CT", CT), ("MR", MR), ("SC", SC))):
    names, rules = [], []
    for a, au in abstracts:
        for t, tu in SYNTAXES.items():
            if t in ("DEF", "J2K") and a != "CT":
                continue
            names.append("%s_%s" % (a, t))
            rules.append("%s_%s/%s/%s/dicom_tempfile" % (a, t, au, tu))
    return ("[UserInfo]\r\nPduMaximumLength=16384\r\n[Implementation]\r\n*/" + "/".join(names) +
            "\r\n[Presentation]\r\n" + "\r\n".join(rules) + "\r\n")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_file(path, sop_class, syntax, instance, rows=64, study="ST1", series=3):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.StudyID = study
    ds.SeriesNumber = series
    ds.InstanceNumber = instance
    ds.StationName = "PEERSTN"
    ds.PatientName = "Peer^Test"
    ds.Rows = ds.Columns = rows
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.PixelData = ((np.arange(rows * rows, dtype=np.int32) * (instance + 7)) % 30000 - 1000).astype(
        "<i2" if ds.is_little_endian else ">i2").tobytes()
    ds.save_as(path, write_like_original=False)
    return path


def make_files(folder, count, offset=0):
    os.makedirs(folder, exist_ok=True)
    classes = [CT, MR, SC]
    syntaxes = [ImplicitVRLittleEndian, ExplicitVRLittleEndian, ExplicitVRBigEndian]
    out = []
    for i in range(count):
        n = offset + i + 1
        out.append(make_file(os.path.join(folder, "f%04d.dcm" % n), classes[i % 3], syntaxes[(i // 3) % 3], n))
    return out


def run(args, ok=True, timeout=120):
    env = dict(os.environ, TCP_NODELAY="1")
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, env=env)
    out = p.stdout.decode("utf-8", "replace")
    if ok and p.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(args), p.returncode, out[-3000:]))
    return p.returncode, out


def check_stored(store, sources, want_syntax=None):
    """Every source is stored once: dcmftest accepts it and pydicom reads the same pixels."""
    stored = [os.path.join(store, f) for f in sorted(os.listdir(store)) if f.endswith(".dcm")]
    by_instance = {}
    for path in stored:
        ds = pydicom.dcmread(path)
        by_instance.setdefault(int(ds.InstanceNumber), []).append((path, ds))
    for src in sources:
        s = pydicom.dcmread(src)
        got = by_instance.get(int(s.InstanceNumber), [])
        assert len(got) == 1, "instance %s stored %d times" % (s.InstanceNumber, len(got))
        path, ds = got[0]
        name = os.path.basename(path)
        assert name.startswith("0_ST1_3_%d_" % s.InstanceNumber) and len(name.split("_")[4]) == len("20260101000000000.dcm"), name
        assert ds.SOPInstanceUID == s.SOPInstanceUID
        assert ds.file_meta.MediaStorageSOPInstanceUID == s.SOPInstanceUID
        if want_syntax:
            assert ds.file_meta.TransferSyntaxUID == want_syntax, (name, ds.file_meta.TransferSyntaxUID)
        assert np.array_equal(ds.pixel_array, s.pixel_array), name
    if stored:
        rc, out = run(["dcmftest"] + stored, ok=False)
        assert rc == 0 and out.count("yes:") == len(stored), out[-2000:]
    probe_reads(store)


def probe_reads(store):
    """The receiver's own reader (tidewell_probe dump, named by the environment's
    TIDEWELL_PROBE) reads every file stored: the main program imports only those."""
    probe = os.environ.get("TIDEWELL_PROBE")
    assert probe and os.path.isfile(probe), "TIDEWELL_PROBE names no tidewell_probe (%r)" % probe
    for name in sorted(n for n in os.listdir(store) if n.endswith(".dcm")):
        rc, out = run([probe, "dump", os.path.join(store, name)], ok=False)
        assert rc == 0 and out.splitlines()[-1].startswith("transfer_syntax=1.2."), (name, out[-500:])


def run_cases(cases, prefix):
    """Runs each case(base) in a temporary folder, or only those named after
    the script's two fixed arguments; prints ok/FAIL per case; the exit code."""
    only = sys.argv[3:]
    base = tempfile.mkdtemp(prefix=prefix)
    failed = 0
    try:
        for case in cases:
            name = case.__name__[5:]
            if only and name not in only:
                continue
            t = time.time()
            try:
                case(base)
                print("ok %s (%.1f s)" % (name, time.time() - t), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s\n%s" % (name, traceback.format_exc()), flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if failed else 0
