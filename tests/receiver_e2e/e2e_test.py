#!/usr/bin/python3
"""The program Tidewell end to end: each case lays out an installed tree
(bin/Tidewell copied there, bin/Saltmere.ini, Conf/Tidewell.ini with a free
port), runs it offscreen with its own runtime folder and status block and a
200 ms timer, talks to it on 127.0.0.1 only, and ends it with SIGTERM.

    e2e_test.py TIDEWELL RAW_PEER [CASE...]
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

PROGRAM, RAW_PEER = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(RAW_PEER)))
import raw_peer  # noqa: E402
from receiver_files import check_stored, free_port, make_files, probe_reads, run, run_cases, saltmere  # noqa: E402

for tool in ("echoscu", "storescu", "dcmftest"):
    if shutil.which(tool) is None:
        sys.exit("missing %s (scripts/install-deps installs dcmtk)" % tool)


def listening(port):
    s = socket.socket()
    s.settimeout(1)
    try:
        s.connect(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


class Tree:
    """An installed tree and the program running on it."""

    def __init__(self, base, name, port=None):
        self.root = os.path.join(base, name)
        for d in ("bin", "Conf", "run"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.chmod(os.path.join(self.root, "run"), 0o700)
        shutil.copy(PROGRAM, os.path.join(self.root, "bin", "Tidewell"))
        with open(os.path.join(self.root, "bin", "Saltmere.ini"), "w") as f:
            f.write(saltmere())
        self.port = free_port() if port is None else port
        with open(os.path.join(self.root, "Conf", "Tidewell.ini"), "w") as f:
            f.write("[Receive]\r\nPortNo=%d\r\n" % self.port)
        self.store = os.path.join(self.root, "Tidebox")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
                        TIDEWELL_STATUS_BLOCK="tw-e2e-%d-%s" % (os.getpid(), name), TIDEWELL_TICK_MS="200")
        self.proc = None

    def start(self, *args, wait_listening=True):
        self.proc = subprocess.Popen([os.path.join(self.root, "bin", "Tidewell")] + list(args), env=self.env,
                                     cwd=self.root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_listening:
            for _ in range(300):
                if listening(self.port):
                    return self
                assert self.proc.poll() is None, "the program ended (%s)" % self.proc.returncode
                time.sleep(0.05)
            raise AssertionError("not listening on %d" % self.port)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(30)
        for suffix in (".filemap", ".mutex"):
            try:
                os.unlink("/dev/shm/" + self.env["TIDEWELL_STATUS_BLOCK"] + suffix)
            except OSError:
                pass

    def log(self):
        folder = os.path.join(self.root, "Log")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            raw = open(os.path.join(folder, name), "rb").read()
            assert raw[:2] == b"\xff\xfe", name
            text += raw[2:].decode("utf-16-le")
        return text

    def ini(self):
        return open(os.path.join(self.root, "Conf", "Tidewell.ini"), encoding="cp932").read()

    def files(self):
        return sorted(os.listdir(self.store))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def listening_sockets(pid):
    """Inodes of the listening TCP sockets the process holds."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in open(table).read().splitlines()[1:]:
            cols = line.split()
            if cols[3] == "0A" and cols[9] in inodes:
                found.append(cols[1])
    return found


# ------------------------------------------------------------------ cases


def case_echo_and_second_start(base):
    with Tree(base, "echo") as tw:
        tw.start()
        run(["echoscu", "127.0.0.1", str(tw.port)])
        t = time.time()
        second = subprocess.run([os.path.join(tw.root, "bin", "Tidewell")], env=tw.env, timeout=30)
        assert second.returncode == 0 and time.time() - t < 10, second.returncode
        run(["echoscu", "127.0.0.1", str(tw.port)])
        assert tw.proc.poll() is None


def case_store(base):
    files = make_files(os.path.join(base, "src"), 30)
    with Tree(base, "store") as tw:
        tw.start()
        run(["storescu", "127.0.0.1", str(tw.port)] + files)
        check_stored(tw.store, files)
    sets = [make_files(os.path.join(base, "par%d" % k), 5, offset=100 * k) for k in range(10)]
    with Tree(base, "ten") as tw:
        tw.start()
        procs = [subprocess.Popen(["storescu", "127.0.0.1", str(tw.port)] + s, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=dict(os.environ, TCP_NODELAY="1")) for s in sets]
        for p in procs:
            out = p.communicate(timeout=120)[0]
            assert p.returncode == 0, out.decode(errors="replace")[-2000:]
        check_stored(tw.store, [f for s in sets for f in s])


def case_raw_peer(base):
    with Tree(base, "raw") as tw:
        tw.start()
        rc, out = run([sys.executable, RAW_PEER, str(tw.port), "--store", tw.store], ok=False)
        assert rc == 0, out
        run(["echoscu", "127.0.0.1", str(tw.port)])
    for folder, _, names in os.walk(tw.root):
        rel = os.path.relpath(folder, tw.root)
        for n in names:
            assert rel in ("Tidebox", "Log", "Conf", "bin", "run"), os.path.join(rel, n)
    probe_reads(tw.store)


def case_instance_lock(base):
    # A lock file that cannot be opened (here a folder, which stops root too;
    # in /tmp another user's file) is no running instance: the program takes
    # this user's own name beside it, and a second start still ends silently.
    with Tree(base, "lock") as tw:
        os.makedirs(os.path.join(tw.root, "run", "Tidewell.lock"))
        tw.start()
        assert os.path.exists(os.path.join(tw.root, "run", "Tidewell.lock.%d" % os.getuid()))
        second = subprocess.run([os.path.join(tw.root, "bin", "Tidewell")], env=tw.env, timeout=30)
        assert second.returncode == 0, second.returncode
        run(["echoscu", "127.0.0.1", str(tw.port)])
    # Neither name can be had: reported on stderr and in the log, exit 1.
    with Tree(base, "no-lock") as tw:
        own = os.path.join(tw.root, "run", "Tidewell.lock.%d" % os.getuid())
        os.makedirs(os.path.join(tw.root, "run", "Tidewell.lock"))
        os.makedirs(own)
        p = subprocess.run([os.path.join(tw.root, "bin", "Tidewell")], env=tw.env, timeout=30,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = p.stderr.decode("utf-8", "replace")
        want = "Tidewellの多重起動確認用ファイル[%s]が開けないため、起動できません。" % own
        assert p.returncode == 1, (p.returncode, err)
        assert want in err and "The directory name is invalid. (267)" in err, err
        assert "[ERROR] " + want in tw.log(), tw.log()
        assert not listening(tw.port)


def case_settings_not_saved_in_window(base):
    # The real window in a virtual X server with trayer as the notification
    # area: the port changed through the menu's "設定" while the settings
    # file cannot be written (its folder replaced by a file, which stops
    # root too). The user is told, the receiver keeps running on its port.
    for tool in ("Xvfb", "trayer", "xdotool"):
        assert shutil.which(tool), "missing %s (scripts/install-deps installs it)" % tool
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 16).decode().strip()
    os.close(r)
    x_env = dict(os.environ, DISPLAY=display)
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                             "--heighttype", "pixel", "--height", "32"], env=x_env, stderr=subprocess.DEVNULL)

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env=x_env, check=True, timeout=20, stdout=subprocess.DEVNULL)

    try:
        time.sleep(1.5)
        with Tree(base, "unsaved") as tw:
            tw.env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
            tw.start()
            time.sleep(1)
            conf = os.path.join(tw.root, "Conf")
            shutil.rmtree(conf)
            open(conf, "w").write("not a folder")
            xdo("mousemove", "16", "16", "click", "3")  # the icon, first in the tray
            time.sleep(1)
            xdo("key", "Down", "Down", "Return")  # "設定"
            xdo("search", "--sync", "--onlyvisible", "--name", "^設定$")
            time.sleep(0.5)
            xdo("key", "Tab", "Tab", "ctrl+a")  # from OK over キャンセル to the port
            xdo("type", str(tw.port + 1))
            xdo("key", "Tab", "space")  # OK
            time.sleep(1)
            xdo("key", "space")  # Yes to the restart question
            time.sleep(1)
            want = "設定ファイル[%s]の保存に失敗しました。" % (tw.root + "/Conf/Tidewell.ini").replace("/", "\\")
            for _ in range(100):
                if want in tw.log():
                    break
                time.sleep(0.05)
            assert "[ERROR] " + want in tw.log(), tw.log()
            xdo("key", "space")  # OK to the failure
            time.sleep(1)
            assert tw.proc.poll() is None, "the receiver ended (%s)" % tw.proc.returncode
            run(["echoscu", "127.0.0.1", str(tw.port)])
    finally:
        tray.terminate()
        tray.wait(10)
        xvfb.terminate()
        xvfb.wait(10)


def case_restart_wait(base):
    # A predecessor that lives 12 s: the new program gives up after 10 s.
    sleeper = subprocess.Popen(["sleep", "12"])
    with Tree(base, "restart-long") as tw:
        t = time.time()
        tw.start("/restart", str(sleeper.pid), wait_listening=False)
        assert tw.proc.wait(20) == 0
        waited = time.time() - t
        assert 9.5 < waited < 12, waited
        assert not listening(tw.port)
    sleeper.kill()
    sleeper.wait()
    # One that ends within 3 s: the new program starts then.
    sleeper = subprocess.Popen(["sleep", "3"])
    with Tree(base, "restart-short") as tw:
        t = time.time()
        tw.start("-restart", str(sleeper.pid))
        assert time.time() - t >= 2.5
        run(["echoscu", "127.0.0.1", str(tw.port)])
    sleeper.wait()


def case_terminate_file(base):
    with Tree(base, "terminate") as tw:
        tw.start()
        open(os.path.join(tw.store, "Terminate.Tidewell"), "w").close()
        assert tw.proc.wait(35) == 0
        ini = tw.ini()
        for key in ("PortNo=%d" % tw.port, "StoreFolder=", "LogFolder=", "DiskLimitSize="):
            assert key in ini, ini
        log = tw.log()
        for line in ("Terminateファイルを検出しました。", "Terminateファイルにより、Tidewellを終了します。"):
            assert line in log, log
        assert not os.path.exists(os.path.join(tw.store, "Terminate.Tidewell"))


def case_port_zero(base):
    with Tree(base, "port0", port=0) as tw:
        tw.start(wait_listening=False)
        for _ in range(200):
            if "PortNo = 0" in tw.log():
                break
            time.sleep(0.05)
        assert "[ERROR] TidewellがDICOM受信待機に失敗しました。PortNo = 0" in tw.log(), tw.log()
        assert tw.proc.poll() is None, "the receiver keeps running without a listener"
        assert listening_sockets(tw.proc.pid) == [], "an ephemeral port is listened on"


def case_kill_mid_transfer(base):
    with Tree(base, "kill") as tw:
        tw.start()
        p = raw_peer.Peer(tw.port)
        p.associate(raw_peer.CONTEXTS)
        ds = raw_peer.data_set(instance=b"555", pixels=b"\x01\x02" * (4 << 20))
        p.send(raw_peer.pdata(raw_peer.pdv(3, 3, raw_peer.command_set(0x0001, 1, raw_peer.CT, "1.2.3", 0x0102))))
        for at in range(0, len(ds) // 2, 16000):
            p.send(raw_peer.pdata(raw_peer.pdv(3, 0, ds[at:at + 16000])))
        tw.proc.kill()
        tw.proc.wait(30)
        p.close()
        assert tw.files() == [], tw.files()
        # The next start keeps receiving whole files only.
        tw.start()
        files = make_files(os.path.join(base, "after"), 3)
        run(["storescu", "127.0.0.1", str(tw.port)] + files)
        check_stored(tw.store, files)


def case_log_file(base):
    with Tree(base, "log") as tw:
        tw.start()
        files = make_files(os.path.join(base, "logsrc"), 1)
        run(["storescu", "127.0.0.1", str(tw.port)] + files)
        log = tw.log()
    names = os.listdir(os.path.join(tw.root, "Log"))
    assert len(names) == 1 and names[0].startswith("Tidewell_") and names[0].endswith("_00001.log"), names
    for line in ("[INFO] Tidewellを開始します。",
                 "[INFO] 受信を完了しました。「送信HOST名：PEERSTN Study#:ST1 Series#:3 Image#:1」"):
        assert line in log, log


CASES = [case_echo_and_second_start, case_instance_lock, case_store, case_raw_peer, case_restart_wait, case_terminate_file,
         case_port_zero, case_kill_mid_transfer, case_log_file, case_settings_not_saved_in_window]


def main():
    return run_cases(CASES, "tw-e2e-")


if __name__ == "__main__":
    sys.exit(main())
