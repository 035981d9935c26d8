#!/usr/bin/env python3
"""A raw-socket DICOM peer for what real peers never send.

    python3 tests/support/raw_peer.py PORT [--store DIR] [--slow] [--case NAME]...

Runs hostile cases against a receiver on 127.0.0.1:PORT and prints one line
per case, "ok NAME" or "FAIL NAME: why"; exit 1 when any case failed. With
--store DIR (the receiver's store folder) the cases that store or must not
store also look at the files there. --slow adds the idle-socket timeout
(about 31 s). Only 127.0.0.1 is ever contacted.

The receiver must admit, for every caller, Verification and CT Image Storage
in implicit and explicit little endian, and CT Image Storage in deflated
explicit little endian and in JPEG 2000; RT Image Storage must be refused.
"""
import os
import socket
import struct
import sys
import time

HOST = "127.0.0.1"
VERIFICATION = "1.2.840.10008.1.1"
CT = "1.2.840.10008.5.1.4.1.1.2"
REFUSED = "1.2.840.10008.5.1.4.1.1.481.1"  # RT Image: admitted by no rule
IMPLICIT = "1.2.840.10008.1.2"
EXPLICIT = "1.2.840.10008.1.2.1"
DEFLATE = "1.2.840.10008.1.2.1.99"
J2K = "1.2.840.10008.1.2.4.90"
ABORT = bytes([7, 0, 0, 0, 0, 4, 0, 0, 2, 0])


def pad(b):
    return b + b"\0" if len(b) % 2 else b


def item(t, content):
    return struct.pack(">BBH", t, 0, len(content)) + content


def associate_rq(contexts, max_len=16384, impl="1.2.3.4.5.6", version="RAWPEER"):
    """contexts: list of (id, abstract, [transfer syntaxes])."""
    body = struct.pack(">HH", 1, 0) + b"RECEIVER".ljust(16) + b"RAWPEER".ljust(16) + b"\0" * 32
    body += item(0x10, b"1.2.840.10008.3.1.1.1")
    for cid, abstract, syntaxes in contexts:
        sub = item(0x30, abstract.encode()) + b"".join(item(0x40, t.encode()) for t in syntaxes)
        body += item(0x20, bytes([cid, 0, 0, 0]) + sub)
    ui = item(0x51, struct.pack(">I", max_len)) + item(0x52, impl.encode()) + item(0x55, version.encode())
    body += item(0x50, ui)
    return struct.pack(">BBI", 1, 0, len(body)) + body


def element(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value


def command_set(field, msg_id, sop_class, sop_instance=None, data_set_type=0x0101):
    rest = element(0, 2, pad(sop_class.encode())) + element(0, 0x100, struct.pack("<H", field))
    rest += element(0, 0x110, struct.pack("<H", msg_id)) + element(0, 0x700, struct.pack("<H", 0))
    rest += element(0, 0x800, struct.pack("<H", data_set_type))
    if sop_instance:
        rest += element(0, 0x1000, pad(sop_instance.encode()))
    return element(0, 0, struct.pack("<I", len(rest))) + rest


def pdv(cid, control, payload):
    return struct.pack(">IBB", len(payload) + 2, cid, control) + payload


def pdata(*pdvs):
    body = b"".join(pdvs)
    return struct.pack(">BBI", 4, 0, len(body)) + body


def text(group, elem, value, vr=None):
    return element(group, elem, pad(value) if vr != "UI" else pad(value))


def data_set(study=b"ST1", series=b"3", instance=b"1", pixels=b"\x01\x02" * 64, extra=b""):
    """An implicit little-endian CT data set, elements in ascending order."""
    ds = element(0x0008, 0x0016, pad(CT.encode())) + element(0x0008, 0x0018, pad(b"1.2.3.4.5.6.7"))
    ds += element(0x0008, 0x1010, pad(b"RAWSTN"))
    ds += extra
    if study is not None:
        ds += element(0x0020, 0x0010, pad(study))
    if series is not None:
        ds += element(0x0020, 0x0011, pad(series))
    if instance is not None:
        ds += element(0x0020, 0x0013, pad(instance))
    ds += element(0x7FE0, 0x0010, pixels)
    return ds


def explicit(group, elem, vr, value):
    """An explicit little-endian element; length 0xFFFFFFFF when value is None."""
    long = vr in (b"OB", b"OW", b"SQ", b"UN", b"UT")
    n = 0xFFFFFFFF if value is None else len(value)
    head = struct.pack("<HH", group, elem) + vr + (struct.pack("<HI", 0, n) if long else struct.pack("<H", n))
    return head + (value or b"")


def explicit_data_set(instance, pixel_element):
    """An explicit little-endian CT data set ending with the pixel element given."""
    ds = explicit(0x0008, 0x0016, b"UI", pad(CT.encode())) + explicit(0x0008, 0x0018, b"UI", pad(b"1.2.3.4.5.6.8"))
    ds += explicit(0x0020, 0x0010, b"SH", pad(b"ST1")) + explicit(0x0020, 0x0013, b"IS", pad(instance))
    return ds + pixel_element


def fragments(*frames):
    """Encapsulated pixel data: an empty offset table, one item per frame, the delimiter."""
    items = struct.pack("<HHI", 0xFFFE, 0xE000, 0)
    for f in frames:
        items += struct.pack("<HHI", 0xFFFE, 0xE000, len(f)) + f
    return explicit(0x7FE0, 0x0010, b"OB", None) + items + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)


# One RLE frame: the header with one segment at offset 64, then the segment
# (a literal run of 8 bytes, then a replicate run).
RLE_FRAME = struct.pack("<16I", 1, 64, *([0] * 14)) + bytes([7]) + bytes(range(8)) + bytes([0xF9, 0x55])
NATIVE_PIXELS = explicit(0x7FE0, 0x0010, b"OW", b"\x01\x02" * 32)


def deep_sequence(depth):
    """(0008,1140) nested depth times, each sequence and item of undefined length."""
    opening = struct.pack("<HHI", 0x0008, 0x1140, 0xFFFFFFFF) + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF)
    closing = struct.pack("<HHI", 0xFFFE, 0xE00D, 0) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    return opening * depth + closing * depth


class Peer:
    def __init__(self, port, timeout=10.0):
        self.s = socket.create_connection((HOST, port), timeout=timeout)
        self.s.settimeout(timeout)
        self.buf = b""

    def send(self, b):
        self.s.sendall(b)

    def pdu(self):
        """The next PDU as (type, whole bytes), or None when the peer closed."""
        while True:
            if len(self.buf) >= 6:
                n = struct.unpack(">I", self.buf[2:6])[0]
                if len(self.buf) >= 6 + n:
                    p, self.buf = self.buf[:6 + n], self.buf[6 + n:]
                    return p[0], p
            try:
                chunk = self.s.recv(65536)
            except (ConnectionResetError, socket.timeout):
                return None
            if not chunk:
                return None
            self.buf += chunk

    def closed(self):
        """True when the receiver closes the connection (nothing more comes)."""
        try:
            while True:
                chunk = self.s.recv(65536)
                if not chunk:
                    return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        try:
            self.s.close()
        except OSError:
            pass

    def associate(self, contexts, **kw):
        self.send(associate_rq(contexts, **kw))
        t, p = self.pdu() or (None, b"")
        if t != 2:
            raise AssertionError("no A-ASSOCIATE-AC (got %r)" % (t,))
        return ac_results(p)

    def release(self):
        self.send(bytes([5, 0, 0, 0, 0, 4, 0, 0, 0, 0]))
        r = self.pdu()
        return r is not None and r[0] == 6


def ac_results(p):
    """{context id: (result, transfer syntax)} of an A-ASSOCIATE-AC, in order as a list."""
    out = []
    i = 74
    while i + 4 <= len(p):
        t, n = p[i], struct.unpack(">H", p[i + 2:i + 4])[0]
        if t == 0x21:
            content = p[i + 4:i + 4 + n]
            ts = b""
            if len(content) > 8 and content[4] == 0x40:
                ln = struct.unpack(">H", content[6:8])[0]
                ts = content[8:8 + ln]
            out.append((content[0], content[2], ts.decode(errors="replace")))
        i += 4 + n
    return out


def response_status(p):
    """Command field and status of a response PDU (one command PDV)."""
    body = p[12:]
    vals = {}
    i = 0
    while i + 8 <= len(body):
        g, e, n = struct.unpack("<HHI", body[i:i + 8])
        vals[(g, e)] = body[i + 8:i + 8 + n]
        i += 8 + n
    field = struct.unpack("<H", vals.get((0, 0x100), b"\0\0"))[0]
    status = struct.unpack("<H", vals.get((0, 0x900), b"\xff\xff"))[0]
    return field, status


CONTEXTS = [(1, VERIFICATION, [IMPLICIT]), (3, CT, [IMPLICIT]), (5, CT, [DEFLATE]), (7, REFUSED, [IMPLICIT])]


def store_rq(cid, msg_id, ds, packed=False):
    cmd = command_set(0x0001, msg_id, CT, "1.2.3.4.5.6.7", 0x0102)
    if packed:
        return [pdata(pdv(cid, 3, cmd), pdv(cid, 2, ds))]
    return [pdata(pdv(cid, 3, cmd)), pdata(pdv(cid, 2, ds))]


def expect_store(peer, pdus, want_status):
    for p in pdus:
        peer.send(p)
    r = peer.pdu()
    if r is None or r[0] != 4:
        raise AssertionError("no C-STORE-RSP (got %r)" % (r and r[0],))
    field, status = response_status(r[1])
    if field != 0x8001 or status != want_status:
        raise AssertionError("C-STORE-RSP 0x%04x status 0x%04x, wanted 0x%04x" % (field, status, want_status))


def expect_abort(peer):
    r = peer.pdu()
    if r is None or r[1] != ABORT:
        raise AssertionError("no A-ABORT (got %r)" % (r and r[1][:12],))
    if not peer.closed():
        raise AssertionError("still connected after the A-ABORT")


def files(store):
    return sorted(f for f in os.listdir(store)) if store else []


# ------------------------------------------------------------------ the cases


def case_negotiation(port, store):
    p = Peer(port)
    res = p.associate(CONTEXTS + [(9, CT, [])])
    got = [(cid, r) for cid, r, _ in res]
    if got != [(1, 0), (3, 0), (5, 0), (7, 3), (9, 2)]:
        raise AssertionError("results %r" % got)
    if not p.release():
        raise AssertionError("no A-RELEASE-RP")
    p.close()


def case_packed_pdvs(port, store):
    before = files(store)
    p = Peer(port)
    p.associate(CONTEXTS)
    expect_store(p, store_rq(3, 1, data_set(instance=b"77")), 0)
    expect_store(p, store_rq(3, 3, data_set(instance=b"78"), packed=True), 0)
    # A command in two fragments is joined before it is read.
    cmd = command_set(0x0030, 5, VERIFICATION)
    p.send(pdata(pdv(1, 1, cmd[:10]), pdv(1, 3, cmd[10:])))
    r = p.pdu()
    if r is None or response_status(r[1]) != (0x8030, 0):
        raise AssertionError("fragmented C-ECHO not answered")
    p.release()
    p.close()
    if store:
        new = [f for f in files(store) if f not in before]
        if len([f for f in new if "_77_" in f or "_78_" in f]) != 2:
            raise AssertionError("stored %r" % new)


def case_unknown_context(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(pdata(pdv(99, 3, command_set(0x0030, 1, VERIFICATION))))
    expect_abort(p)
    p.close()


def case_rejected_context(port, store):
    before = files(store)
    p = Peer(port)
    p.associate(CONTEXTS)
    for x in store_rq(7, 1, data_set(instance=b"701")):
        p.send(x)
    expect_abort(p)
    p.close()
    if store and [f for f in files(store) if f not in before]:
        raise AssertionError("a file was stored from a rejected context")


def case_over_limit(port, store):
    p = Peer(port)
    p.send(struct.pack(">BBI", 4, 0, 0xFFFFFFFF) + b"\0" * 10)
    expect_abort(p)
    p.close()
    p = Peer(port)
    p.send(b"GET / HTTP/1.1\r\n\r\n")
    expect_abort(p)
    p.close()


def case_short_pdv(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    # A PDV length of 1 (no room for its header) and one running past the PDU.
    p.send(struct.pack(">BBI", 4, 0, 5) + struct.pack(">I", 1) + b"\x01")
    expect_abort(p)
    p.close()
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(struct.pack(">BBI", 4, 0, 8) + struct.pack(">I", 40) + b"\x01\x03\0\0")
    expect_abort(p)
    p.close()


def case_second_request(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    res = p.associate([(1, VERIFICATION, [IMPLICIT]), (1, CT, [IMPLICIT])])
    if [(c, r) for c, r, _ in res] != [(1, 0), (1, 0)]:
        raise AssertionError("second request answered %r" % res)
    # The id is mapped once: the first context (verification) keeps it.
    p.send(pdata(pdv(1, 3, command_set(0x0030, 1, VERIFICATION))))
    r = p.pdu()
    if r is None or response_status(r[1]) != (0x8030, 0):
        raise AssertionError("C-ECHO after a second request failed")
    p.release()
    p.close()


def case_bad_request(port, store):
    p = Peer(port)
    p.send(struct.pack(">BBI", 1, 0, 68) + b"\0" * 68)  # no items at all
    expect_abort(p)
    p.close()


def case_other_command(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(pdata(pdv(3, 3, command_set(0x0020, 1, CT, None, 0x0102))))  # C-FIND-RQ
    expect_abort(p)
    p.close()


def case_data_without_command(port, store):
    before = files(store)
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(pdata(pdv(3, 2, data_set(instance=b"901"))))
    p.send(pdata(pdv(1, 3, command_set(0x0030, 1, VERIFICATION))))
    r = p.pdu()
    if r is None or response_status(r[1]) != (0x8030, 0):
        raise AssertionError("data without a command was answered or broke the association")
    p.release()
    p.close()
    if store and [f for f in files(store) if f not in before]:
        raise AssertionError("data without a C-STORE was stored")


def case_hostile_names(port, store):
    before = files(store)
    p = Peer(port)
    p.associate(CONTEXTS)
    # A study id that climbs, a series number with control characters, a
    # Shift-JIS character whose trail byte is 0x5C, a slash.
    expect_store(p, store_rq(3, 1, data_set(study=b"../../x", series=b"a\r\n\x01b", instance=b"\x95\x5c/1")), 0)
    expect_store(p, store_rq(3, 3, data_set(study=b"..", series=b"..", instance=b"..")), 0)
    expect_store(p, store_rq(3, 5, data_set(study=None, series=b"", instance=None)), 0)
    p.release()
    p.close()
    if store:
        new = [f for f in files(store) if f not in before]
        want = ["0_.._.._.._", "0_-_", "0_..-..-x_a---b_表-1_"]
        for w in want:
            if not any(f.split("_", 1)[1].startswith(w.split("_", 1)[1]) for f in new):
                raise AssertionError("no file like %r in %r" % (w, new))
        for f in new:
            if "/" in f or not os.path.isfile(os.path.join(store, f)):
                raise AssertionError("odd entry %r" % f)


def case_deep_sequence(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    expect_store(p, store_rq(3, 1, data_set(instance=b"902", extra=deep_sequence(10000))), 0xC000)
    p.release()
    p.close()


def case_undecodable(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    expect_store(p, store_rq(3, 1, b"\x08\x00\x16\x00\xff\xff\x00\x00abc"), 0xC000)
    expect_store(p, store_rq(5, 3, data_set(instance=b"903")), 0xC000)  # deflate
    p.release()
    p.close()


def case_pixels_against_syntax(port, store):
    """A data set the receiver's reader cannot read back, or whose pixel data
    contradicts the transfer syntax: "cannot understand", nothing stored."""
    before = files(store)
    p = Peer(port)
    res = p.associate([(1, VERIFICATION, [IMPLICIT]), (3, CT, [IMPLICIT]), (11, CT, [EXPLICIT]), (13, CT, [J2K])])
    if [(c, r) for c, r, _ in res] != [(1, 0), (3, 0), (11, 0), (13, 0)]:
        raise AssertionError("contexts answered %r" % res)
    cases = [
        ("RLE fragments on explicit little endian", 11, explicit_data_set(b"911", fragments(RLE_FRAME)), 0xC000),
        ("native pixels on JPEG 2000", 13, explicit_data_set(b"912", NATIVE_PIXELS), 0xC000),
        ("a command element first", 3, element(0, 0x0200, pad(b"STORESCU")) + data_set(instance=b"913"), 0xC000),
        ("a meta element out of order", 11,
         explicit(0x0002, 0x0002, b"UI", pad(CT.encode())) + explicit_data_set(b"914", NATIVE_PIXELS), 0xC000),
        ("native pixels on explicit little endian", 11, explicit_data_set(b"921", NATIVE_PIXELS), 0),
        ("fragments on JPEG 2000", 13, explicit_data_set(b"922", fragments(b"\xff\x4f\xff\x51" * 4)), 0),
    ]
    # Large enough to be written while it comes: refused all the same.
    big = explicit_data_set(b"915", fragments(RLE_FRAME + b"\0" * (300 << 10)))
    split = [pdata(pdv(11, 3, command_set(0x0001, 0, CT, "1.2.3.4.5.6.8", 0x0102)))]
    split += [pdata(pdv(11, 0 if at + 16000 < len(big) else 2, big[at:at + 16000])) for at in range(0, len(big), 16000)]
    cases.append(("RLE fragments written early", None, split, 0xC000))
    meta = explicit(0x0002, 0x0001, b"OB", b"\0\1") + explicit(0x0002, 0x0010, b"UI", pad(EXPLICIT.encode()))
    cases.append(("its own meta group", 11, meta + explicit_data_set(b"923", NATIVE_PIXELS), 0))
    msg = 1
    for name, cid, ds, want in cases:
        try:
            expect_store(p, store_rq(cid, msg, ds) if cid else ds, want)
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e))
        msg += 2
    p.send(pdata(pdv(1, 3, command_set(0x0030, msg, VERIFICATION))))
    r = p.pdu()
    if r is None or response_status(r[1]) != (0x8030, 0):
        raise AssertionError("C-ECHO after the refused data sets failed")
    p.release()
    p.close()
    if store:
        new = [f for f in files(store) if f not in before]
        if sorted(f.split("_")[3] for f in new) != ["921", "922", "923"]:
            raise AssertionError("stored %r" % new)


def case_peer_abort(port, store):
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(ABORT)
    if not p.closed():
        raise AssertionError("still connected after our A-ABORT")
    p.close()


def case_idle_sockets(port, store, slow=False):
    idle = [socket.create_connection((HOST, port), timeout=40) for _ in range(3)]
    p = Peer(port)
    p.associate(CONTEXTS)
    p.send(pdata(pdv(1, 3, command_set(0x0030, 1, VERIFICATION))))
    r = p.pdu()
    if r is None or response_status(r[1]) != (0x8030, 0):
        raise AssertionError("C-ECHO beside idle sockets failed")
    p.release()
    p.close()
    if slow:
        t = time.time()
        for s in idle:
            s.settimeout(40)
            if s.recv(10) != b"":
                raise AssertionError("an idle socket got bytes")
        if time.time() - t > 39:
            raise AssertionError("idle sockets were not closed")
    for s in idle:
        s.close()


CASES = [
    ("negotiation", case_negotiation),
    ("packed-pdvs", case_packed_pdvs),
    ("unknown-context", case_unknown_context),
    ("rejected-context", case_rejected_context),
    ("over-limit", case_over_limit),
    ("short-pdv", case_short_pdv),
    ("second-request", case_second_request),
    ("bad-request", case_bad_request),
    ("other-command", case_other_command),
    ("data-without-command", case_data_without_command),
    ("hostile-names", case_hostile_names),
    ("deep-sequence", case_deep_sequence),
    ("undecodable", case_undecodable),
    ("pixels-against-syntax", case_pixels_against_syntax),
    ("peer-abort", case_peer_abort),
    ("idle-sockets", case_idle_sockets),
]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    port = int(argv[1])
    store, slow, only = None, False, []
    i = 2
    while i < len(argv):
        if argv[i] == "--store":
            store = argv[i + 1]
            i += 2
        elif argv[i] == "--slow":
            slow = True
            i += 1
        elif argv[i] == "--case":
            only.append(argv[i + 1])
            i += 2
        else:
            print("unknown argument " + argv[i])
            return 2
    failed = 0
    for name, fn in CASES:
        if only and name not in only:
            continue
        try:
            if fn is case_idle_sockets:
                fn(port, store, slow)
            else:
                fn(port, store)
            print("ok " + name, flush=True)
        except Exception as e:  # every case reports, whatever broke
            failed += 1
            print("FAIL %s: %s" % (name, e), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
