"""B4: the product against a real daemon, side by side with the daemon's own web interface.

One stock amuled on 127.0.0.1 (no network, nothing but made-up downloads), and on it, at the
same time: amuleweb (the daemon's web interface, logged in) and our page's gateway through
lighttpd with a login session, the launcher and amulecmd-ec at the client path. For N = 0, 100
and 1000 made-up downloads it measures, alternating the two sides:

  refresh    our status + download list (one gateway request) vs amuleweb's downloads page,
             median wall time
  rps        requests per second at concurrency 4 (wrk -t2 -c4), N = 100
  daemon cpu the daemon's CPU time per refresh of ours, N = 1000, and its ratio to the
             daemon's CPU time per refresh of amuleweb's page
  action cpu the daemon's CPU time per pause or resume of one download by our client (through
             its resident helper, after a listing), N = 1000
  client     amulecmd-ec alone vs the stock amulecmd on the same daemon: time summed over
             status, statistics, show dl (44 downloads) and show shared
  queue cpu  the daemon's CPU time per download queue request on one kept connection, N = 1000:
             at full detail (a run without the helper, and the helper when it renews what
             it keeps) and at the "changing fields" level (amuleweb's, and the helper's
             listings), each with and without compression offered

and prints
  B4 n0_ratio=.. n100_ratio=.. n1000_ratio=.. n100_rps_ratio=.. daemon_cpu_ms_n1000=..
     daemon_cpu_ratio=.. client_ratio=.. action_cpu_ms_n1000=..
     queue_cpu_ms_n1000=full/full_zlib/changing/changing_zlib
(ratios are ours / theirs: below 1 we are faster, except rps_ratio: above 1 we serve more)."""
import hashlib
import http.client
import os
import re
import secrets
import shutil
import socket
import statistics
import struct
import subprocess
import tempfile
import time
import urllib.parse
import zlib

import __main__ as bench  # bench/run: BUILD, ROOT, TOOLS, log, appliance_path, free_port, ...

CLIENT_COMMANDS = ("status", "statistics", "show dl", "show shared")
CLIENT_DOWNLOADS = 44


def cpu_ms(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def wait_port(port, what, proc=None):
    for _ in range(300):
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(what + " ended at start-up")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(what + " did not answer on port %d" % port)


class EcConnection:
    """A bare External Connections session with the daemon, for asking its download queue at a
    chosen detail level and measuring what that costs the daemon (no output, no parsing beyond
    the reply's entry count)."""
    GET_DLOAD_QUEUE, DLOAD_QUEUE = 0x0D, 0x1F

    def __init__(self, port, password_hash, offer_zlib):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        tags = [self.tag(0x0100, 6, b"bench\0"), self.tag(0x0101, 6, b"1.0\0"), self.tag(0x0002, 3, struct.pack(">H", 0x0204))]
        if offer_zlib:
            tags.append(self.tag(0x000C, 1, b""))
        opcode, body = self.ask(0x02, tags)
        if opcode != 0x4F:
            raise RuntimeError("the daemon sent no login salt")
        salt = int.from_bytes(body[7:7 + struct.unpack(">I", body[3:7])[0]], "big")
        key = password_hash + hashlib.md5(b"%X" % salt).hexdigest()
        if self.ask(0x50, [self.tag(0x0001, 9, hashlib.md5(key.encode()).digest())])[0] != 0x04:
            raise RuntimeError("the daemon refused the benchmark's login")

    @staticmethod
    def tag(name, kind, data):
        return struct.pack(">HBI", name << 1, kind, len(data)) + data

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise RuntimeError("the daemon closed the benchmark's connection")
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            data += chunk
        return data

    def ask(self, opcode, tags):
        body = struct.pack(">BH", opcode, len(tags)) + b"".join(tags)
        self.sock.sendall(struct.pack(">II", 0x20, len(body)) + body)
        flags, length = struct.unpack(">II", self.read(8))
        reply = self.read(length)
        if flags & 1:
            reply = zlib.decompress(reply)
        return reply[0], reply[3:]

    def queue(self, level):
        """The download queue at this level (None: no level given, as the daemon's own client
        asks); returns its number of entries."""
        tags = [] if level is None else [self.tag(0x0004, 2, bytes([level]))]
        opcode, body = self.ask(self.GET_DLOAD_QUEUE, tags)
        if opcode != self.DLOAD_QUEUE:
            raise RuntimeError("the daemon did not list its download queue")
        count, offset = 0, 0
        while offset < len(body):  # header, the child count when it has children, the length
            name, length = struct.unpack(">H", body[offset:offset + 2])[0], struct.unpack(">I", body[offset + 3:offset + 7])[0]
            offset += 7 + (2 if name & 1 else 0) + length
            count += 1
        return count

    def close(self):
        self.sock.close()


class Side:
    """One HTTP client side: a kept-alive connection, a path and headers."""

    def __init__(self, port, path, headers):
        self.port, self.path, self.headers = port, path, headers
        self.conn = None

    def get(self):
        for _ in range(3):  # a reply without its body is retried (amuleweb, rarely)
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
                self.conn.request("GET", self.path, headers=self.headers)
                reply = self.conn.getresponse()
                body = reply.read()
                if reply.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                if reply.status == 200 and body:
                    return body.decode("utf-8", "replace")
            except (OSError, http.client.HTTPException):
                pass
            if self.conn is not None:
                self.conn.close()
            self.conn = None
        raise RuntimeError("no answer from port %d %s" % (self.port, self.path))

    def timed(self):
        start = time.perf_counter()
        self.get()
        return time.perf_counter() - start


class Setup:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="bench-b4-")
        self.procs = []
        self.password = secrets.token_hex(12)
        self.web_password = secrets.token_hex(12)
        self.ec_port = bench.free_port()
        self.home = os.path.join(self.work, "home")  # the stock programs write their settings here
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home)
        self.added = 0

    def start(self, argv, log_name):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, env=self.env,
                                stdout=open(os.path.join(self.work, log_name), "w"), stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def start_daemon(self):
        # The bench root's /tmp, as the appliance's: the client's resident helper lives there.
        os.makedirs(os.path.join(bench.ROOT, "tmp"), exist_ok=True)
        os.chmod(os.path.join(bench.ROOT, "tmp"), 0o1777)
        d = os.path.join(self.work, "amuled")
        for sub in ("Incoming", "Temp"):
            os.makedirs(os.path.join(d, sub))
        for i in range(3):  # a few shared files
            with open(os.path.join(d, "Incoming", "shared %d.txt" % i), "w") as f:
                f.write("shared file %d\n" % i * (i + 1))
        subprocess.run([os.path.join(bench.REPO, "scripts", "lib", "amule-conf"), d,
                        "--ec-port", str(self.ec_port), "--ed2k-port", str(bench.free_port()),
                        "--ec-hash", hashlib.md5(self.password.encode()).hexdigest(),
                        "--nick", "bench", "--network", "none"], check=True)
        # Never as root: as nobody, which is given the daemon's folder and a way to it.
        as_account = []
        if os.geteuid() == 0:
            os.chmod(self.work, 0o711)
            subprocess.run(["chown", "-R", "nobody:nogroup", d], check=True)
            as_account = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        self.daemon = self.start(as_account + ["amuled", "--config-dir=" + d], "amuled.log")
        wait_port(self.ec_port, "amuled", self.daemon)
        self.client_conf = os.path.join(d, "amulecmd.conf")
        with open(self.client_conf, "w") as f:
            f.write("Host=127.0.0.1\nPort=%d\nPassword=%s\n" % (
                self.ec_port, hashlib.md5(self.password.encode()).hexdigest()))
        for _ in range(50):  # EC answers a moment after the port opens
            if self.ours(["status"]).returncode == 0:
                break
            time.sleep(0.2)

    def ours(self, words):
        return subprocess.run([os.path.join(bench.BUILD, "amulecmd-ec"), "--config", self.client_conf, "-c",
                               " ".join(words)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)

    def stock(self, command):
        return subprocess.run(["amulecmd", "-h", "127.0.0.1", "-p", str(self.ec_port), "-P", self.password,
                               "-c", command], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, env=self.env)

    def add_downloads(self, total):
        links = []
        while self.added + len(links) < total:
            i = self.added + len(links)
            links.append("ed2k://|file|made-up-file-%04d.avi|%d|%s|/" % (
                i, 10000000 + 7919 * i, hashlib.md5(b"made up %d" % i).hexdigest()))
        for start in range(0, len(links), 40):
            done = self.ours(["add"] + links[start:start + 40])
            if done.returncode != 0:
                raise RuntimeError("the daemon refused made-up links: " + done.stdout.decode())
        self.added = total

    def install_product(self):
        """The client (its quick front at the client path, amulecmd-ec at the engine path), the
        launcher, and a login session."""
        shutil.copy(os.path.join(bench.BUILD, "amulecmd-ec-quick"), bench.appliance_path("kClient"))
        shutil.copy(os.path.join(bench.BUILD, "amulecmd-ec"), bench.appliance_path("kClientEngine"))
        conf = bench.appliance_path("kClientConf")
        os.makedirs(os.path.dirname(conf), exist_ok=True)
        shutil.copy(self.client_conf, conf)
        os.chmod(conf, 0o600)
        launcher = bench.appliance_path("kLauncher")
        os.makedirs(os.path.dirname(launcher), exist_ok=True)
        shutil.copy(os.path.join(bench.BUILD, "appliance", "launcher", "executer_su"), launcher)
        out = subprocess.run([os.path.join(bench.BUILD, "uamctl"), "create", "admin", "127.0.0.1"],
                             check=True, stdout=subprocess.PIPE).stdout.decode()
        self.token = re.search(r"[A-Za-z0-9]{16,}", out).group(0)

    def start_amuleweb(self):
        self.web_port = bench.free_port()
        self.amuleweb = self.start(["amuleweb", "-h", "127.0.0.1", "-p", str(self.ec_port), "-P", self.password,
                                    "-s", str(self.web_port), "-A", self.web_password,
                                    "-f", os.path.join(self.work, "amuleweb.conf"), "-Z"], "amuleweb.log")
        wait_port(self.web_port, "amuleweb", self.amuleweb)
        conn = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=30)
        conn.request("POST", "/login.php", body=urllib.parse.urlencode({"pass": self.web_password}),
                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        reply = conn.getresponse()
        reply.read()
        cookie = reply.getheader("Set-Cookie", "").split(";")[0]
        conn.close()
        if "=" not in cookie:
            raise RuntimeError("amuleweb refused the login")
        self.theirs = Side(self.web_port, "/amuleweb-main-dload.php", {"Cookie": cookie})

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.copy(os.path.join(bench.TOOLS, "bench_client"), bench.appliance_path("kClient"))
        for name in ("kLauncher", "kClientConf", "kClientEngine"):
            if os.path.exists(bench.appliance_path(name)):
                os.remove(bench.appliance_path(name))
        shutil.rmtree(self.work, ignore_errors=True)


def check_refresh(ours, theirs, n):
    doc = ours.get()
    if doc.count('"_hash"') != n or '"_eD2k"' not in doc or '"errno1": 0' not in doc:
        raise RuntimeError("our refresh does not list %d downloads: %s" % (n, doc[:300]))
    page = theirs.get()
    if page.count("made-up-file-") < n:
        raise RuntimeError("amuleweb's page does not list %d downloads" % n)


def refresh_ratio(ours, theirs, n, rounds):
    check_refresh(ours, theirs, n)
    samples = max(5, rounds * (1 if n >= 1000 else 4))
    med = bench.alternate({"ours": ours.timed, "theirs": theirs.timed}, samples)
    bench.log("B4 N=%-4d refresh: ours %.1f ms, amuleweb %.1f ms (medians of %d)" % (
        n, med["ours"] * 1000, med["theirs"] * 1000, samples))
    return med["ours"] / med["theirs"]


def wrk_rps(port, path, header, seconds):
    out = subprocess.run(["wrk", "-t2", "-c4", "-d%ds" % seconds, "-H", header,
                          "http://127.0.0.1:%d%s" % (port, path)],
                         capture_output=True, text=True, timeout=seconds + 60).stdout
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors and int(errors.group(1)) > 0:
        raise RuntimeError("wrk saw error replies: " + out)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def rps_ratio(setup, ours_path, cookie, rounds, seconds):
    ours, theirs = [], []
    for _ in range(max(1, rounds // 3)):
        ours.append(wrk_rps(setup.lighttpd_port, ours_path, "Cookie: " + cookie, seconds))
        theirs.append(wrk_rps(setup.web_port, "/amuleweb-main-dload.php", "Cookie: " + setup.theirs.headers["Cookie"], seconds))
    o, t = statistics.median(ours), statistics.median(theirs)
    bench.log("B4 N=100  throughput at concurrency 4: ours %.1f requests/s, amuleweb %.1f" % (o, t))
    return o / t


def daemon_cpu(setup, side, refreshes, name):
    side.get()
    time.sleep(0.5)
    before = cpu_ms(setup.daemon.pid)
    for _ in range(refreshes):
        side.get()
    time.sleep(0.5)  # the daemon's own clean-up after the last reply counts too
    per = (cpu_ms(setup.daemon.pid) - before) / refreshes  # its idle ~2 ms/s included
    bench.log("B4 N=1000 daemon CPU per refresh of %s: %.1f ms (over %d refreshes)" % (name, per, refreshes))
    return per


# The download queue's detail levels the daemon serves on any connection (the incremental
# level, only the changes since the last reply, it serves only with its update request, which
# can stop it: never asked here). Full is what a run without the helper asks; "changing
# fields" is what amuleweb and the helper ask, which holds no name, hash or size, and the
# transfer's figures only while a source sends.
QUEUE_VARIANTS = (("full", None, False), ("full_zlib", None, True), ("changing", 3, False), ("changing_zlib", 3, True))


def queue_cpu(setup, n, requests, rounds):
    """The daemon's CPU time per download queue request at each variant, medians of rounds."""
    samples = {name: [] for name, _, _ in QUEUE_VARIANTS}
    for _ in range(rounds):
        for name, level, offer_zlib in QUEUE_VARIANTS:
            conn = EcConnection(setup.ec_port, hashlib.md5(setup.password.encode()).hexdigest(), offer_zlib)
            if conn.queue(level) != n:
                raise RuntimeError("the download queue does not hold %d entries" % n)
            time.sleep(0.3)
            before = cpu_ms(setup.daemon.pid)
            for _ in range(requests):
                conn.queue(level)
            time.sleep(0.3)
            samples[name].append((cpu_ms(setup.daemon.pid) - before) / requests)
            conn.close()
    med = {name: statistics.median(v) for name, v in samples.items()}
    bench.log("B4 N=%d daemon CPU per download queue request: %s" % (
        n, ", ".join("%s %.1f ms" % item for item in med.items())))
    return med


def action_cpu(setup, actions):
    """The daemon's CPU time per pause or resume of one download (half of each), N = 1000."""
    listing = setup.ours(["show", "dl"]).stdout.decode().splitlines()
    hashes = [line.split("\t")[1] for line in listing[:actions]]
    time.sleep(0.5)
    before = cpu_ms(setup.daemon.pid)
    for i, h in enumerate(hashes):
        if setup.ours(["pause" if i % 2 == 0 else "resume", h]).returncode != 0:
            raise RuntimeError("our client could not pause or resume a download")
    time.sleep(0.5)
    per = (cpu_ms(setup.daemon.pid) - before) / len(hashes)
    bench.log("B4 N=1000 daemon CPU per pause or resume: %.1f ms (over %d)" % (per, len(hashes)))
    return per


def client_ratio(setup, rounds):
    total = {"ours": 0.0, "stock": 0.0}
    for command in CLIENT_COMMANDS:
        def run(fn):
            def once():
                start = time.perf_counter()
                if fn().returncode != 0:
                    raise RuntimeError("a client failed: " + command)
                return time.perf_counter() - start
            return once
        med = bench.alternate({"ours": run(lambda: setup.ours(command.split())),
                               "stock": run(lambda: setup.stock(command))}, max(5, rounds * 2))
        bench.log("B4 client %-12s ours %.1f ms, stock amulecmd %.1f ms" % (command, med["ours"] * 1000, med["stock"] * 1000))
        for name in total:
            total[name] += med[name]
    return total["ours"] / total["stock"]


def bench_b4(rounds, seconds):
    missing = [tool for tool in ("amuled", "amuleweb", "amulecmd", "wrk", "lighttpd") if shutil.which(tool) is None]
    if missing:  # the other benchmarks' lines still come out
        return "B4 skipped: %s missing (scripts/install-deps daemon browser product)" % " ".join(missing)
    subprocess.run(["cmake", "--build", bench.BUILD, "-j2", "--target", "amulecmd-ec", "amulecmd-ec-quick", "executer_su", "uamctl"],
                   check=True, stdout=subprocess.DEVNULL)
    setup = Setup()
    server = None
    try:
        setup.start_daemon()
        setup.install_product()
        setup.start_amuleweb()
        server, setup.lighttpd_port = bench.start_lighttpd(setup.work)
        cookie = "authtok=" + setup.token
        path = "/cgi-bin/cmdgate?c0=amule_status&c1=amule_show_dl"
        ours = Side(setup.lighttpd_port, path, {"Cookie": cookie})
        ratios = {}
        ratios[0] = refresh_ratio(ours, setup.theirs, 0, rounds)
        setup.add_downloads(CLIENT_DOWNLOADS)
        client = client_ratio(setup, rounds)
        setup.add_downloads(100)
        ratios[100] = refresh_ratio(ours, setup.theirs, 100, rounds)
        rps = rps_ratio(setup, path, cookie, rounds, seconds)
        setup.add_downloads(1000)
        ratios[1000] = refresh_ratio(ours, setup.theirs, 1000, rounds)
        cpu = daemon_cpu(setup, ours, max(10, rounds * 2), "ours")
        cpu_theirs = daemon_cpu(setup, setup.theirs, max(10, rounds * 2), "amuleweb")
        action = action_cpu(setup, 40)
        queue = queue_cpu(setup, 1000, 10, max(3, rounds))
        return ("B4 n0_ratio=%.2f n100_ratio=%.2f n1000_ratio=%.2f n100_rps_ratio=%.2f daemon_cpu_ms_n1000=%.0f"
                " daemon_cpu_ratio=%.2f client_ratio=%.2f action_cpu_ms_n1000=%.1f queue_cpu_ms_n1000=%s") % (
                    ratios[0], ratios[100], ratios[1000], rps, cpu, cpu / cpu_theirs, client, action,
                    "/".join("%.0f" % queue[name] for name, _, _ in QUEUE_VARIANTS))
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=10)
        setup.stop()
