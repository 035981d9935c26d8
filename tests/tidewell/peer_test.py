#!/usr/bin/python3
"""The headless receiver against real peers: dcmtk's echoscu and storescu and
the raw peer, each on a free 127.0.0.1 port with its own root, status block
and runtime folder. Stored files are checked with dcmftest and pydicom.

    peer_test.py TIDEWELL_HEADLESS RAW_PEER [CASE...]
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

import pydicom
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

HEADLESS, RAW_PEER = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(RAW_PEER)))
import raw_peer  # noqa: E402
from receiver_files import CT, check_stored as check_files, free_port, make_file, make_files, probe_reads, run, run_cases, saltmere  # noqa: E402


def check_stored(rx, sources, want_syntax=None):
    check_files(rx.store, sources, want_syntax)

for tool in ("echoscu", "storescu", "dcmftest"):
    if shutil.which(tool) is None:
        sys.exit("missing %s (scripts/install-deps installs dcmtk)" % tool)

ECHO = "1.2.840.10008.1.1"


class Receiver:
    """A headless receiver on a temporary root; stopped with SIGTERM."""

    def __init__(self, base, name, disk_limit=None, saltmere_text=None, maintenance=False):
        self.root = os.path.join(base, name)
        os.makedirs(os.path.join(self.root, "bin"), exist_ok=True)
        os.makedirs(os.path.join(self.root, "Conf"), exist_ok=True)
        self.port = free_port()
        ini = "[Receive]\r\nPortNo=%d\r\n" % self.port
        if disk_limit is not None:
            ini += "DiskLimitSize=%d\r\n" % disk_limit
        with open(os.path.join(self.root, "Conf", "Tidewell.ini"), "w") as f:
            f.write(ini)
        with open(os.path.join(self.root, "bin", "Saltmere.ini"), "w") as f:
            f.write(saltmere_text if saltmere_text is not None else saltmere())
        self.store = os.path.join(self.root, "Tidebox")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.runtime, exist_ok=True)
        self.maintenance = maintenance
        self.env = dict(os.environ, TIDEWELL_STATUS_BLOCK="tw-peer-%d-%s" % (os.getpid(), name),
                        XDG_RUNTIME_DIR=self.runtime)
        self.proc = None
        self.lines = []

    def start(self):
        args = [HEADLESS, "--root", self.root, "--loopback"] + (["--maintenance"] if self.maintenance else [])
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env)
        ready = threading.Event()

        def read():
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                self.lines.append(line)
                if "接続待ち" in line:
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not ready.wait(30) or not any("接続待ち開始 PortNo = %d" % self.port in l for l in self.lines):
            raise AssertionError("receiver did not listen: %r" % self.lines)
        return self

    def stop(self, check=True):
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(30)
        self.reader.join(10)
        if check:
            assert rc == 0, "exit %d" % rc
            assert self.lines[-1].endswith("Tidewellを終了します()"), self.lines[-3:]
            ini = open(os.path.join(self.root, "Conf", "Tidewell.ini"), encoding="cp932").read()
            for key in ("PortNo=", "StoreFolder=", "LogFolder=", "DiskLimitSize="):
                assert key in ini, ini

    def cleanup(self):
        for suffix in (".filemap", ".mutex"):
            try:
                os.unlink("/dev/shm/" + self.env["TIDEWELL_STATUS_BLOCK"] + suffix)
            except OSError:
                pass

    def kill(self):
        self.proc.kill()
        self.proc.wait(30)
        self.reader.join(10)

    def files(self):
        return sorted(os.listdir(self.store))

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, value, tb):
        if self.proc and self.proc.poll() is None:
            self.stop(check=kind is None)
        self.cleanup()


# ------------------------------------------------------------------ cases


def case_echo(base):
    with Receiver(base, "echo", maintenance=True) as rx:
        run(["echoscu", "127.0.0.1", str(rx.port)])
        run(["echoscu", "-aet", "ANY", "-aec", "WHATEVER", "127.0.0.1", str(rx.port)])
    assert any("P-DATA-TF(C-ECHO-RSP)送信" in l for l in rx.lines)


def case_store_many(base):
    files = make_files(os.path.join(base, "many"), 30)
    with Receiver(base, "many") as rx:
        run(["storescu", "127.0.0.1", str(rx.port)] + files)
        check_stored(rx, files)
    # A syntax the file does not have is only proposed, never forced: with
    # -xi every file is sent and stored in implicit little endian.
    with Receiver(base, "implicit") as rx:
        run(["storescu", "-xi", "127.0.0.1", str(rx.port)] + files[:9])
        check_stored(rx, files[:9], ImplicitVRLittleEndian)
    # Explicit big endian: decoded in its own byte order, stored as received.
    with Receiver(base, "big-endian") as rx:
        ebe = [f for f in files if pydicom.dcmread(f).file_meta.TransferSyntaxUID == ExplicitVRBigEndian][:6]
        run(["storescu", "-xb", "127.0.0.1", str(rx.port)] + ebe)
        check_stored(rx, ebe, ExplicitVRBigEndian)
    # Small PDUs: every data set comes in many fragments.
    big = [make_file(os.path.join(base, "big%d.dcm" % i), CT, ExplicitVRLittleEndian, 100 + i, rows=256)
           for i in range(3)]
    with Receiver(base, "small-pdu") as rx:
        run(["storescu", "--max-send-pdu", "4096", "127.0.0.1", str(rx.port)] + big)
        check_stored(rx, big)


def case_ten_at_once(base):
    sets = [make_files(os.path.join(base, "par%d" % k), 6, offset=100 * k) for k in range(10)]
    with Receiver(base, "ten") as rx:
        procs = [subprocess.Popen(["storescu", "127.0.0.1", str(rx.port)] + s, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=dict(os.environ, TCP_NODELAY="1")) for s in sets]
        for p in procs:
            out = p.communicate(timeout=120)[0]
            assert p.returncode == 0, out.decode(errors="replace")[-2000:]
        check_stored(rx, [f for s in sets for f in s])


def case_twelve(base):
    with Receiver(base, "twelve") as rx:
        held = [raw_peer.Peer(rx.port) for _ in range(10)]
        for p in held:
            p.associate([(1, ECHO, [ImplicitVRLittleEndian])])
        for _ in range(2):
            rc, out = run(["echoscu", "-v", "127.0.0.1", str(rx.port)], ok=False)
            assert rc != 0 and "Rejected" in out, out
        for p in held:
            assert p.release()
            p.close()
        time.sleep(0.3)
        run(["echoscu", "127.0.0.1", str(rx.port)])
    assert sum("接続最大値を超えています。" in l for l in rx.lines) == 2, rx.lines


def case_abort(base):
    files = make_files(os.path.join(base, "abort"), 3)
    with Receiver(base, "abort") as rx:
        run(["storescu", "--abort", "127.0.0.1", str(rx.port)] + files)
        check_stored(rx, files)
        run(["echoscu", "127.0.0.1", str(rx.port)])
    assert any("A-ABORT受信" in l for l in rx.lines)


def case_raw_peer(base):
    with Receiver(base, "raw") as rx:
        rc, out = run([sys.executable, RAW_PEER, str(rx.port), "--store", rx.store], ok=False)
        assert rc == 0, out
        run(["echoscu", "127.0.0.1", str(rx.port)])
    # Nothing was written outside the store folder, the log and the settings.
    for folder, _, names in os.walk(rx.root):
        rel = os.path.relpath(folder, rx.root)
        for n in names:
            assert rel in ("Tidebox", "Log", "Conf", "bin"), os.path.join(rel, n)
    for f in rx.files():
        assert not f.startswith("."), f
    probe_reads(rx.store)
    # Peer values never forge lines: no control character reaches the screen.
    for line in rx.lines:
        assert not any(ord(c) < 0x20 and c != "\t" for c in line), repr(line)
    assert any("a---b" in f for f in rx.files())


def case_disk_limit(base):
    files = make_files(os.path.join(base, "disk"), 2)
    with Receiver(base, "disk", disk_limit=1 << 30) as rx:
        rc, out = run(["storescu", "-v", "127.0.0.1", str(rx.port)] + files, ok=False)
        assert "0xa700" in out.lower() or "OutOfResources" in out, out[-2000:]
        assert rx.files() == [], rx.files()
    assert any("システムディスク上に空き領域がありません。" in l for l in rx.lines)


def case_kill_mid_transfer(base):
    rx = Receiver(base, "kill").start()
    p = raw_peer.Peer(rx.port)
    p.associate(raw_peer.CONTEXTS)
    ds = raw_peer.data_set(instance=b"555", pixels=b"\x01\x02" * (8 << 20))
    p.send(raw_peer.pdata(raw_peer.pdv(3, 3, raw_peer.command_set(0x0001, 1, raw_peer.CT, "1.2.3", 0x0102))))
    # Half the data set in fragments, then the receiver is killed.
    chunk = 16000
    for at in range(0, len(ds) // 2, chunk):
        p.send(raw_peer.pdata(raw_peer.pdv(3, 0, ds[at:at + chunk])))
    rx.kill()
    rx.cleanup()
    p.close()
    assert rx.files() == [], rx.files()
    # A dot-name left by a receiver killed while it wrote goes at the next start.
    stale = os.path.join(rx.store, ".tw-1234-0.part")
    open(stale, "wb").write(b"cut")
    with Receiver(base, "kill") as rx2:
        assert not os.path.exists(stale)
        files = make_files(os.path.join(base, "after-kill"), 2)
        run(["storescu", "127.0.0.1", str(rx2.port)] + files)
        check_stored(rx2, files)


def case_log(base):
    with Receiver(base, "log", maintenance=True) as rx:
        files = make_files(os.path.join(base, "logfiles"), 1)
        run(["storescu", "127.0.0.1", str(rx.port)] + files)
    logs = os.listdir(os.path.join(rx.root, "Log"))
    assert len(logs) == 1 and logs[0].startswith("Tidewell_") and logs[0].endswith("_00001.log"), logs
    raw = open(os.path.join(rx.root, "Log", logs[0]), "rb").read()
    assert raw[:2] == b"\xff\xfe"
    text = raw[2:].decode("utf-16-le")
    for want in ("Tidewellを開始します。", "受信を完了しました。「送信HOST名：PEERSTN Study#:ST1 Series#:3 Image#:1」",
                 "Tidewellを終了します()"):
        assert want in text, (want, text[-1000:])


def case_settings_not_saved(base):
    rx = Receiver(base, "unsaved").start()
    # The settings folder becomes a file: the save at the end fails, as root too.
    conf = os.path.join(rx.root, "Conf")
    shutil.rmtree(conf)
    open(conf, "w").write("not a folder")
    rx.stop(check=False)
    rx.cleanup()
    assert rx.proc.returncode == 0, rx.proc.returncode
    logs = os.listdir(os.path.join(rx.root, "Log"))
    text = "".join(open(os.path.join(rx.root, "Log", n), "rb").read()[2:].decode("utf-16-le") for n in logs)
    ini = (rx.root + "/Conf/Tidewell.ini").replace("/", "\\")
    assert "[ERROR] 設定ファイル[%s]の保存に失敗しました。" % ini in text, text[-1000:]


def case_longest_pdu(base):
    # A maximum no PDU can reach whole: clamped, and the length field near
    # 2^31 that once made the receiver spin is aborted.
    text = saltmere().replace("PduMaximumLength=16384", "PduMaximumLength=2147483647")
    with Receiver(base, "longest-pdu", saltmere_text=text) as rx:
        p = raw_peer.Peer(rx.port)
        p.send(bytes([0x09, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00]))
        raw_peer.expect_abort(p)
        p.close()
        run(["echoscu", "127.0.0.1", str(rx.port)])
        rc, out = run(["echoscu", "-v", "--max-pdu", "131072", "127.0.0.1", str(rx.port)], ok=False)
        assert rc == 0, out
    warning = "PduMaximumLength=2147483647 は受信できる上限を超えるため 10485754 を使います"
    assert any(l.endswith(warning) for l in rx.lines), rx.lines[:5]
    log = os.listdir(os.path.join(rx.root, "Log"))[0]
    text = open(os.path.join(rx.root, "Log", log), "rb").read()[2:].decode("utf-16-le")
    assert "[WARNING] " + warning in text, text[:500]
    assert any("PDU長が上限を超えています(2147483647)" in l for l in rx.lines), rx.lines


def case_budget(base):
    # Three contexts of data PDVs and no command, 700 MiB each: A-ABORT once
    # the association's 1 GiB is held; the receiver serves on.
    with Receiver(base, "budget") as rx:
        p = raw_peer.Peer(rx.port, timeout=60.0)
        p.associate([(1, raw_peer.CT, [raw_peer.IMPLICIT]), (3, raw_peer.CT, [raw_peer.IMPLICIT]),
                     (5, raw_peer.CT, [raw_peer.IMPLICIT])])
        chunk = b"\x5a" * (16384 - 12)
        pdus = b"".join(raw_peer.pdata(raw_peer.pdv(cid, 0, chunk)) for cid in (1, 3, 5))
        sent = 0
        try:
            # Until the answer can be read: what is sent after it is reset.
            while sent < 3 * (700 << 20) and not select.select([p.s], [], [], 0)[0]:
                p.send(pdus * 64)
                sent += 64 * 3 * len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        assert (1 << 30) <= sent < 3 * (700 << 20), sent
        raw_peer.expect_abort(p)
        p.close()
        run(["echoscu", "127.0.0.1", str(rx.port)])
    assert any("[0]データサイズが上限を超えています" in l for l in rx.lines), rx.lines[-5:]


CASES = [case_echo, case_store_many, case_ten_at_once, case_twelve, case_abort, case_raw_peer, case_disk_limit,
         case_kill_mid_transfer, case_log, case_settings_not_saved, case_longest_pdu, case_budget]


def main():
    return run_cases(CASES, "tw-peer-")


if __name__ == "__main__":
    sys.exit(main())
