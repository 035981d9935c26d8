#!/usr/bin/env python3
"""Runs tidewell_probe listen and associate as a reviewer would: against a raw
python peer and against dcmtk's storescp, on 127.0.0.1 and free ports.

usage: net_probe_test.py PROBE
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PROBE = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def connect(port):
    for _ in range(100):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def pdu(ptype, body):
    return struct.pack(">BBI", ptype, 0, len(body)) + body


def start_listen(*extra):
    port = free_port()
    proc = subprocess.Popen([PROBE, "listen", str(port)] + list(extra),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return port, proc


def finish(proc):
    try:
        out, err = proc.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        failures.append("listen did not end")
    return proc.returncode, out.splitlines(), err


# 1. PDUs cut and counted; a partial PDU at the close is not counted.
port, proc = start_listen()
c = connect(port)
pdus = [pdu(0x01, bytes(range(200))), pdu(0x04, b"\x00\x00\x00\x04\x01\x03ab"), pdu(0x05, b"\0" * 4)]
stream = b"".join(pdus) + b"\x04\x00\x00"
for i in range(0, len(stream), 7):  # in small chunks, cutting through the headers
    c.sendall(stream[i:i + 7])
    time.sleep(0.002)
c.shutdown(socket.SHUT_WR)
check(c.recv(100) == b"", "listen answers nothing to well-formed PDUs")
c.close()
rc, lines, err = finish(proc)
want = ["accepted 127.0.0.1", "pdu 01 200", "pdu 04 8", "pdu 05 4",
        "closed pdus=3 bytes=%d crc32=%08x" % (sum(map(len, pdus)), zlib.crc32(b"".join(pdus)))]
check(rc == 0 and lines == want, "listen output %r (rc %s, %s), want %r" % (lines, rc, err, want))

# 2. An HTTP request: over the limit at once, A-ABORT (2, 0), closed.
port, proc = start_listen("--count", "2")
c = connect(port)
c.sendall(b"GET / HTTP/1.1\r\n\r\n")
got = b""
while True:
    part = c.recv(100)
    if not part:
        break
    got += part
c.close()
check(got == bytes.fromhex("07000000000400000200"), "abort bytes %s" % got.hex())
# The second connection announces 0xFFFFFFFF and sends nothing more.
c = connect(port)
c.sendall(b"\x04\x00\xff\xff\xff\xff\x00")
check(c.recv(100) == bytes.fromhex("07000000000400000200"), "abort for 0xFFFFFFFF")
c.close()
rc, lines, err = finish(proc)
want = ["accepted 127.0.0.1", "abort over-limit 1411395360", "accepted 127.0.0.1",
        "abort over-limit 4294967295"]
check(rc == 0 and lines == want, "over-limit output %r, want %r" % (lines, want))

# 3. The requesting side against storescp -d.
storescp = shutil.which("storescp")
check(storescp is not None, "storescp (dcmtk) is not installed: scripts/install-deps installs it")
if storescp:
    port = free_port()
    work = tempfile.mkdtemp(prefix="probe_scp_")
    log = open(os.path.join(work, "scp.log"), "w+")
    scp = subprocess.Popen([storescp, "-d", "-od", work, str(port)], stdout=log, stderr=subprocess.STDOUT)
    try:
        connect(port).close()  # wait until it listens (that association attempt is logged, harmless)
        r = subprocess.run([PROBE, "associate", "127.0.0.1:%d" % port, "--calling", "PROBE_SCU",
                            "1.2.840.10008.1.1/1.2.840.10008.1.2",
                            "1.2.840.10008.5.1.4.1.1.2/1.2.840.10008.1.2.1,1.2.840.10008.1.2",
                            "1.2.3.4.5.6/1.2.840.10008.1.2"],
                           capture_output=True, text=True, timeout=60)
        lines = r.stdout.splitlines()
        check(r.returncode == 0, "associate exit %d: %s" % (r.returncode, r.stderr))
        check(lines[:1] == ["context=1 result=0 ts=1.2.840.10008.1.2"], "associate output %r" % lines)
        check(len(lines) == 3 and lines[1].startswith("context=3 result=0 ts=1.2.840.10008.1.2"),
              "CT context %r" % lines)
        check(len(lines) == 3 and lines[2].startswith("context=5 result=3"), "unknown abstract syntax %r" % lines)
        time.sleep(0.5)
        log.seek(0)
        text = log.read()
        check("Their Implementation Version Name: 2.0.0/WIN32" in text, "our version in storescp's log")
        check("Their Max PDU Receive Size:  16384" in text, "our maximum in storescp's log")
        check("Association Release" in text, "the release in storescp's log")
        check("PROBE_SCU" in text, "our calling AE title in storescp's log")
    finally:
        scp.terminate()
        scp.wait(timeout=10)
        log.close()
        shutil.rmtree(work, ignore_errors=True)

# 4. Nobody listening: exit 1 with a reason.
r = subprocess.run([PROBE, "associate", "127.0.0.1:%d" % free_port(), "1.2.840.10008.1.1/1.2.840.10008.1.2"],
                   capture_output=True, text=True, timeout=30)
check(r.returncode == 1 and "cannot connect" in r.stderr, "no peer: %d %r" % (r.returncode, r.stderr))

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
