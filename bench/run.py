#!/usr/bin/python3
"""Zel's benchmarks: every figure next to a baseline measured in the same run.

Run through scripts/bench, which builds the programs and gives this script a
private network namespace where it can (so nothing else on the machine shares
the command port, and nothing but loopback is reachable).

    run.py --build BUILD_DIR [--reps N] [--only download,link,startup,command,media]
           [--small] [--record RESULTS.md]

Prints a table of absolute figures and ratios, each the median of N (>= 5)
repetitions. Never fails on a figure: the exit code only says whether the
benchmarks could run.
"""

import argparse
import datetime
import filecmp
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import media

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
NGINX = "/usr/sbin/nginx"
MIB = 1024 * 1024


def read_command_port():
    # The client's one constant for the port (client/core/constants.h).
    with open(os.path.join(ROOT, "client", "core", "constants.h"), encoding="utf-8") as header:
        found = re.search(r"constexpr quint16 commandPort = (\d+);", header.read())
    if not found:
        raise SystemExit("bench: no commandPort in client/core/constants.h")
    return int(found.group(1))


COMMAND_PORT = read_command_port()
# Each paced exchange waits 50 ms first (wsbench.py, wsclient.cpp): 300 of them
# take 15 s per client and repetition, and p99 is still the third-worst.
PACED_EXCHANGES = 300


def log(*items):
    print("bench:", *items, file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def percentile(values, fraction):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    rank = max(1, int(round(fraction * len(ordered) + 0.5 - 1e-9)))
    return ordered[min(rank, len(ordered)) - 1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def wait_for_port(port, timeout=10.0, address="127.0.0.1"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((address, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


# ---------------------------------------------------------------- processes

def children_of(pid):
    """Every descendant of pid (the web engine's processes of a client)."""
    parents = {}
    for entry in os.listdir("/proc"):
        fields = media.stat_fields(entry) if entry.isdigit() else None
        if fields:
            parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def tree_pss_kib(pid):
    pids = [pid] + children_of(pid)
    return media.pss_kib(pids), len(pids)


def stop_tree(proc):
    """Ends a program we started and every process it started."""
    if proc.poll() is not None:
        return
    family = children_of(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for pid in family:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class LineWatcher:
    """Drains a program's stderr and remembers the lines that matter."""

    def __init__(self, stream, patterns):
        self.lines = []
        self.patterns = [re.compile(p) for p in patterns]
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if any(p.search(line) for p in self.patterns):
                with self.cond:
                    self.lines.append(line)
                    self.cond.notify_all()

    def wait_for(self, pattern, timeout):
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    match = regex.search(line)
                    if match:
                        return match
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)


# ---------------------------------------------------------------- nginx

def make_test_ca(workdir, address="127.0.0.1"):
    """A throw-away CA and a server certificate for `address` and localhost
    (the tests' TestCa, made the same way). Returns (ca, certificate, key)."""
    folder = tempfile.mkdtemp(prefix="ca.", dir=workdir)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                f"subjectAltName=IP:{address},DNS:localhost\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for cmd in (["req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=Zel Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                ["req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"],
                ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
        subprocess.run(["openssl", *cmd], cwd=folder, check=True, capture_output=True, timeout=60)
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


class Nginx:
    """Debian's nginx on a free port, serving one folder; with `tls`
    (certificate, key) HTTPS, HTTP/2 offered. `run` prefixes the commands
    (another network namespace), `address` is the one to listen on."""

    def __init__(self, root, workdir, tls=None, address="127.0.0.1", run=()):
        self.prefix = tempfile.mkdtemp(prefix="nginx.", dir=workdir)
        self.address = address
        self.run = list(run)
        self.port = free_port() if not run else 8443 if tls else 8080
        self.scheme = "https" if tls else "http"
        self.access_log = os.path.join(self.prefix, "access.log")
        listen = f"{address}:{self.port}" + (" ssl http2" if tls else "")
        tls_conf = (f'ssl_certificate "{tls[0]}";\n        ssl_certificate_key "{tls[1]}";\n'
                    if tls else "")
        user = "user root root;\n" if os.geteuid() == 0 else ""
        conf = f"""{user}worker_processes 1;
pid "{self.prefix}/nginx.pid";
error_log "{self.prefix}/error.log" warn;
events {{ worker_connections 256; }}
http {{
    default_type application/octet-stream;
    client_body_temp_path "{self.prefix}/body";
    proxy_temp_path "{self.prefix}/proxy";
    fastcgi_temp_path "{self.prefix}/fastcgi";
    uwsgi_temp_path "{self.prefix}/uwsgi";
    scgi_temp_path "{self.prefix}/scgi";
    log_format bench '$status $body_bytes_sent "$http_range" "$request"';
    access_log "{self.access_log}" bench;
    sendfile on;
    server {{
        listen {listen};
        {tls_conf}root "{root}";
    }}
}}
"""
        with open(os.path.join(self.prefix, "nginx.conf"), "w") as f:
            f.write(conf)
        subprocess.run(self.run + [NGINX, "-p", self.prefix, "-c", os.path.join(self.prefix, "nginx.conf"),
                                   "-e", os.path.join(self.prefix, "error.log")], check=True,
                       stdin=subprocess.DEVNULL)
        if not wait_for_port(self.port, address=address):
            raise RuntimeError("nginx did not start")

    def url(self, name):
        return f"{self.scheme}://{self.address}:{self.port}/{name}"

    def log_lines(self):
        try:
            with open(self.access_log) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def stop(self):
        try:
            with open(os.path.join(self.prefix, "nginx.pid")) as f:
                pid = int(f.read())
            os.kill(pid, signal.SIGQUIT)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.1)
        except (OSError, ValueError):
            pass


def parse_access(line):
    match = re.match(r'(\d+) (\d+) "([^"]*)" "([^"]*)"', line)
    if not match:
        return None
    return {"status": int(match.group(1)), "sent": int(match.group(2)),
            "range": match.group(3), "request": match.group(4)}


# ---------------------------------------------------------------- emulated link

class Link:
    """A home link between this network namespace (the client's) and a new one
    (the server's): a tap in each, joined by a VDE hub and a wirefilter that
    delays, throttles and drops packets in both directions. The kernel has no
    netem, hence VDE. Addresses are the two ends' own, in namespaces this run
    made; nothing else is reachable.

    `run` prefixes a command to run it in the server's namespace."""

    SERVER, CLIENT = "10.201.0.1", "10.201.0.2"
    TOOLS = ("vde_switch", "wirefilter", "nsenter", "ip", "ss")

    @staticmethod
    def missing_tools():
        return [t for t in Link.TOOLS if not shutil.which(t)]

    def __init__(self, workdir, delay_ms, rate_bytes, loss_percent, queue_bytes):
        self.dir = tempfile.mkdtemp(prefix="link.", dir=workdir)
        self.procs = []
        self.logs = []
        try:
            # The server's namespace lives as long as this process does.
            self.holder = self._start(["unshare", "--net", "sleep", "infinity"], "holder")
            self.run = ["nsenter", f"--net=/proc/{self.holder.pid}/ns/net"]
            for _ in range(50):
                if os.readlink(f"/proc/{self.holder.pid}/ns/net") != os.readlink("/proc/self/ns/net"):
                    break
                time.sleep(0.02)
            switch_sock = os.path.join(self.dir, "switch")
            # Both read commands on stdin and end when it closes: it stays open.
            self._start(self.run + ["vde_switch", "--hub", "--tap", "zsrv", "--sock", switch_sock], "switch")
            for _ in range(100):
                if os.path.exists(os.path.join(switch_sock, "ctl")):
                    break
                time.sleep(0.02)
            self._start(["wirefilter", "-v", f"{switch_sock}:tap://zcli", "-d", str(delay_ms),
                         "-b", str(rate_bytes), "-l", str(loss_percent), "-c", str(queue_bytes)], "wirefilter")
            for _ in range(100):
                if self._mac([], "zcli") and self._mac(self.run, "zsrv"):
                    break
                time.sleep(0.02)
            self._ip([], "addr", "add", f"{self.CLIENT}/24", "dev", "zcli")
            self._ip([], "link", "set", "zcli", "up")
            self._ip(self.run, "link", "set", "lo", "up")
            self._ip(self.run, "addr", "add", f"{self.SERVER}/24", "dev", "zsrv")
            self._ip(self.run, "link", "set", "zsrv", "up")
            # A lost ARP packet would stall a connection for a second.
            self._ip([], "neigh", "replace", self.SERVER, "lladdr", self._mac(self.run, "zsrv"), "dev", "zcli",
                     "nud", "permanent")
            self._ip(self.run, "neigh", "replace", self.CLIENT, "lladdr", self._mac([], "zcli"), "dev", "zsrv",
                     "nud", "permanent")
        except Exception:
            self.stop()
            raise

    def _start(self, cmd, name):
        log_file = open(os.path.join(self.dir, name + ".log"), "w")
        self.logs.append(log_file)
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=log_file, stderr=log_file)
        self.procs.append(proc)
        return proc

    @staticmethod
    def _mac(prefix, device):
        # Not from /sys: that shows the namespace it was mounted in.
        out = subprocess.run(list(prefix) + ["ip", "-o", "link", "show", device], capture_output=True,
                             text=True).stdout
        found = re.search(r"link/ether ([0-9a-f:]{17})", out)
        return found.group(1) if found else None

    @staticmethod
    def _ip(prefix, *args):
        subprocess.run(list(prefix) + ["ip", *args], check=True, capture_output=True, timeout=10)

    def connect_ms(self, port, count=10):
        """Median TCP connect time to the server: one round trip, idle."""
        times = []
        for _ in range(count):
            start = time.monotonic()
            try:
                with socket.create_connection((self.SERVER, port), timeout=5):
                    times.append((time.monotonic() - start) * 1000)
            except OSError:
                pass
        return median(times)

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for f in self.logs:
            f.close()


class RttSampler:
    """Samples the server's round-trip estimate of its connections (`ss` in
    its namespace: the sending side's estimate follows the data) while a
    transfer runs: the round trip under load."""

    def __init__(self, link, interval=0.25):
        self.cmd = link.run + ["ss", "-tin", "src", link.SERVER]
        self.interval = interval
        self.values = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.wait(self.interval):
            out = subprocess.run(self.cmd, capture_output=True, text=True).stdout
            # Only connections that carry data (a request's lone segment
            # leaves a stale figure).
            for block in out.split("\n\t"):
                found = re.search(r"\brtt:([\d.]+)/", block)
                if found and re.search(r"data_segs_out:(\d{3,})", block):
                    self.values.append(float(found.group(1)))

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return self.values


# ---------------------------------------------------------------- download

class CutServer:
    """bench/cutserver.py: one file served like nginx, every answer cut after
    `every` bytes of its body (the connection goes away). `run` and `address`
    put it in another namespace. answers(): (range, body bytes sent) of each."""

    def __init__(self, path, every, workdir, address="127.0.0.1", run=()):
        folder = tempfile.mkdtemp(prefix="cut.", dir=workdir)
        portfile = os.path.join(folder, "port")
        self.log = os.path.join(folder, "answers.log")
        self.address = address
        self.proc = subprocess.Popen(list(run) + [PYTHON, os.path.join(ROOT, "bench", "cutserver.py"), path,
                                                  str(every), address, portfile, self.log],
                                     stdin=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(portfile):
                break
            time.sleep(0.025)
        else:
            self.stop()
            raise RuntimeError("cutserver.py did not start")
        with open(portfile) as f:
            self.port = int(f.read())

    def url(self, name):
        return f"http://{self.address}:{self.port}/{name}"

    def answers(self):
        try:
            with open(self.log) as f:
                return [(r, int(n)) for r, n in (line.split() for line in f if line.strip())]
        except OSError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def make_file(path, size):
    with open(path, "wb") as f:
        chunk = os.urandom(MIB)
        for i in range(size // MIB):
            # Different bytes per MiB, so that a misplaced range shows.
            f.write(i.to_bytes(8, "little") + chunk[8:])


def run_driver(build, url, folder, ca=None, retries=0, run=(), timeout=600):
    cmd = list(run) + [os.path.join(build, "bench", "bench_download")]
    if retries:
        cmd += ["--retry", str(retries)]
    env = dict(os.environ, ZEL_BENCH_CA=ca) if ca else None
    out = subprocess.run(cmd + [url, folder], check=True, capture_output=True, timeout=timeout, text=True,
                         env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_curl(url, target, ca=None, extra=(), timeout=600):
    """curl's time_total; with `ca` over HTTPS, as curl negotiates it unless
    `extra` says otherwise. Returns (seconds, HTTP version)."""
    cmd = ["curl", "-s", "-S", "-f", "-o", target, "-w", "%{time_total} %{http_version}", *extra]
    if ca:
        cmd += ["--cacert", ca]
    out = subprocess.run(cmd + [url], check=True, capture_output=True, timeout=timeout, text=True)
    seconds, version = out.stdout.split()
    return float(seconds), version


def bench_download(build, reps, workdir, big_size):
    small_size = 16 * MIB
    data = os.path.join(workdir, "www")
    os.makedirs(data)
    log(f"download: writing {big_size // MIB} MiB and 16 MiB files")
    make_file(os.path.join(data, "big.bin"), big_size)
    make_file(os.path.join(data, "small.bin"), small_size)
    nginx = Nginx(data, workdir)
    ca, certificate, key = make_test_ca(workdir)
    tls = Nginx(data, workdir, tls=(certificate, key))
    cutter = CutServer(os.path.join(data, "big.bin"), big_size // 2, workdir)
    out = os.path.join(workdir, "out")
    fig = {k: [] for k in ("ours_s", "curl_s", "rss_small", "rss_big", "base_rss",
                           "resume_s", "refetched", "probe_sent", "cut_at",
                           "tls_ours_s", "tls_curl_s", "tls_curl11_s", "tls_rss_big")}
    curl_versions = set()
    problems = []
    try:
        for rep in range(reps):
            log(f"download: repetition {rep + 1}/{reps}")
            # Alternating orders, so that neither side always finds a warm cache.
            runs = ("curl", "zel", "tls curl", "tls curl 1.1", "tls zel")
            for which in (runs if rep % 2 == 0 else runs[::-1]):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                curl_target = os.path.join(out, "curl.bin")
                if which == "curl":
                    fig["curl_s"].append(run_curl(nginx.url("big.bin"), curl_target)[0])
                elif which == "tls curl":
                    seconds, version = run_curl(tls.url("big.bin"), curl_target, ca=ca)
                    fig["tls_curl_s"].append(seconds)
                    curl_versions.add(version)
                elif which == "tls curl 1.1":
                    fig["tls_curl11_s"].append(run_curl(tls.url("big.bin"), curl_target, ca=ca,
                                                        extra=["--http1.1"])[0])
                else:
                    secure = which == "tls zel"
                    r = run_driver(build, (tls if secure else nginx).url("big.bin"), out,
                                   ca=ca if secure else None)
                    if r["errors"] or r["bytes"] != big_size:
                        problems.append(f"fresh download{' over https' if secure else ''}: {r}")
                    if secure:
                        fig["tls_ours_s"].append(r["seconds"])
                        fig["tls_rss_big"].append(r["peak_rss_kib"])
                        continue
                    fig["ours_s"].append(r["seconds"])
                    fig["rss_big"].append(r["peak_rss_kib"])
                    fig["base_rss"].append(r["base_rss_kib"])
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run_driver(build, nginx.url("small.bin"), out)
            if r["errors"] or r["bytes"] != small_size:
                problems.append(f"small download: {r}")
            fig["rss_small"].append(r["peak_rss_kib"])

            # Resume: cut at the middle, then fetch the rest.
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run_driver(build, cutter.url("big.bin"), out)
            partial = r["bytes"]
            if not r["errors"] or partial != big_size // 2:
                # Everything that arrived before the cut must be on disk.
                problems.append(f"cut at {big_size // 2}: {r}")
            if not 0 < partial < big_size:
                continue
            fig["cut_at"].append(partial)
            before = len(nginx.log_lines())
            r = run_driver(build, nginx.url("big.bin"), out)
            time.sleep(0.3)  # nginx writes the log line as the request ends
            fig["resume_s"].append(r["seconds"])
            entries = [e for e in map(parse_access, nginx.log_lines()[before:]) if e]
            # The transfer asks for an open range; the length probe for the
            # first byte (older clients: no range at all).
            ranged = [e for e in entries if re.fullmatch(r"bytes=\d+-", e["range"])]
            probes = [e for e in entries if e not in ranged]
            if len(ranged) != 1 or ranged[0]["range"] != f"bytes={partial}-" or ranged[0]["status"] != 206:
                problems.append(f"resume requests: {entries}")
            else:
                fig["refetched"].append(ranged[0]["sent"] - (big_size - partial))
            fig["probe_sent"].append(sum(e["sent"] for e in probes))
            if r["bytes"] != big_size or not filecmp.cmp(r["file"], os.path.join(data, "big.bin"), shallow=False):
                problems.append("resumed file differs from the source")
    finally:
        nginx.stop()
        tls.stop()
        cutter.stop()
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)

    ours = big_size / median(fig["ours_s"]) / MIB
    curl = big_size / median(fig["curl_s"]) / MIB
    growth = (median(fig["rss_big"]) - median(fig["rss_small"])) / 1024
    resume_ratio = median(fig["resume_s"]) / median(fig["ours_s"])
    size_label = f"{big_size // MIB} MiB"
    rows = [
        (f"download {size_label}: throughput", f"{ours:.0f} MiB/s", f"curl {curl:.0f} MiB/s",
         ours / curl, ">= 0.95", ours / curl >= 0.95),
        (f"download: peak RSS, {size_label} vs 16 MiB",
         f"{median(fig['rss_big']) / 1024:.1f} MiB", f"{median(fig['rss_small']) / 1024:.1f} MiB",
         median(fig["rss_big"]) / median(fig["rss_small"]),
         "growth < 16 MiB", growth < 16),
        ("download: RSS growth over the 16 MiB run", f"{growth:.1f} MiB", "", None, "< 16 MiB", growth < 16),
    ]
    tls_ours = big_size / median(fig["tls_ours_s"]) / MIB
    tls_curl = big_size / median(fig["tls_curl_s"]) / MIB
    tls_curl11 = big_size / median(fig["tls_curl11_s"]) / MIB
    tls_growth = (median(fig["tls_rss_big"]) - median(fig["rss_small"])) / 1024
    versions = "/".join(sorted(curl_versions)) or "?"
    rows += [
        (f"download {size_label} over HTTPS (nginx, HTTP/2 offered): throughput", f"{tls_ours:.0f} MiB/s",
         f"curl (HTTP {versions}) {tls_curl:.0f} MiB/s", tls_ours / tls_curl, ">= 0.9", tls_ours / tls_curl >= 0.9),
        ("download over HTTPS: throughput against curl on HTTP/1.1", f"{tls_ours:.0f} MiB/s",
         f"curl --http1.1 {tls_curl11:.0f} MiB/s", tls_ours / tls_curl11, ">= 0.9", tls_ours / tls_curl11 >= 0.9),
        ("download over HTTPS: RSS growth over the 16 MiB run", f"{tls_growth:.1f} MiB", "", None, "< 16 MiB",
         tls_growth < 16),
    ]
    rows += [
        ("resume after a cut at the middle: time", f"{median(fig['resume_s']):.3f} s",
         f"fresh {median(fig['ours_s']):.3f} s", resume_ratio, "(about 0.5)", None),
        ("resume: bytes fetched beyond the range", f"{median(fig['refetched']) if fig['refetched'] else 'n/a'}",
         "", None, "0", bool(fig["refetched"]) and max(fig["refetched"]) == 0),
        ("resume: bytes of the length probe", f"{median(fig['probe_sent']) / 1024:.1f} KiB", "", None,
         "<= 64 KiB", bool(fig["probe_sent"]) and max(fig["probe_sent"]) <= 64 * 1024),
    ]
    details = {
        "ours_s": fig["ours_s"], "curl_s": fig["curl_s"], "resume_s": fig["resume_s"],
        "refetched": fig["refetched"], "probe_sent": fig["probe_sent"], "cut_at": fig["cut_at"],
        "rss_big_kib": fig["rss_big"], "rss_small_kib": fig["rss_small"], "base_rss_kib": fig["base_rss"],
        "tls_ours_s": fig["tls_ours_s"], "tls_curl_s": fig["tls_curl_s"], "tls_curl11_s": fig["tls_curl11_s"],
        "tls_rss_big_kib": fig["tls_rss_big"], "tls_curl_versions": sorted(curl_versions),
    }
    return rows, details, problems


# ---------------------------------------------------------------- display

class Xvfb:
    def __init__(self, workdir):
        read_fd, write_fd = os.pipe()
        self.log = open(os.path.join(workdir, "xvfb.log"), "w")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_fd,), stdout=self.log, stderr=self.log)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


class DemoService:
    """tools/demo-service; with `link`, in the link's server namespace and
    listening on its address instead of loopback."""

    def __init__(self, workdir, link=None):
        self.state = tempfile.mkdtemp(prefix="demo.", dir=workdir)
        self.run = link.run if link else []
        script = os.path.join(ROOT, "tools", "demo-service", "demo-service")
        out = subprocess.run(self.run + [script, "start", self.state], check=True, capture_output=True, text=True,
                             timeout=60)
        self.env = dict(line.split("=", 1) for line in out.stdout.splitlines() if line.startswith("ZEL_"))
        if "ZEL_WEB_ORIGIN" not in self.env:
            raise RuntimeError("demo service printed no origins: " + out.stdout)
        if link:
            # The service knows loopback only: the same configuration, moved
            # to the link's address.
            self.stop()
            conf = os.path.join(self.state, "nginx.conf")
            with open(conf) as f:
                text = f.read()
            with open(conf, "w") as f:
                f.write(text.replace("listen 127.0.0.1:", f"listen {link.SERVER}:"))
            subprocess.run(self.run + [NGINX, "-p", self.state, "-c", conf, "-e",
                                       os.path.join(self.state, "logs", "error.log")],
                           check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.env = {k: v.replace("127.0.0.1", link.SERVER) for k, v in self.env.items()}
            port = int(self.env["ZEL_WEB_ORIGIN"].rsplit(":", 1)[1])
            if not wait_for_port(port, address=link.SERVER):
                raise RuntimeError("demo service not reachable over the link")

    def login_url(self):
        return self.env["ZEL_WEB_ORIGIN"] + "/live/#/login?role=student"

    def stop(self):
        subprocess.run(self.run + [os.path.join(ROOT, "tools", "demo-service", "demo-service"), "stop", self.state],
                       capture_output=True, timeout=60)


class GuiRun:
    """One start of a program with a web view, in a fresh home of its own."""

    def __init__(self, cmd, display, service, workdir, probe=None, runtime_dir=None, extra_env=None):
        self.home = tempfile.mkdtemp(prefix="home.", dir=workdir)
        self.runtime = runtime_dir or tempfile.mkdtemp(prefix="run.", dir=workdir)
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ)
        env.update(service.env)
        env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": self.home,
                    "XDG_RUNTIME_DIR": self.runtime, "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config")})
        env.pop("LD_PRELOAD", None)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        if probe:
            env["LD_PRELOAD"] = probe
        env.update(extra_env or {})
        self.env = env
        self.start_ns = time.time_ns()
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.watch = LineWatcher(self.proc.stderr, [r"zel-bench loadFinished", r"websocket listen:",
                                                    r"render path: "])

    def wait_loaded(self, timeout=90):
        match = self.watch.wait_for(r"zel-bench loadFinished ok=1 realtime_ns=(\d+)", timeout)
        if not match:
            return None
        return (int(match.group(1)) - self.start_ns) / 1e6

    def path_env(self):
        """The environment that puts a web view on the rendering path this
        Zel logged, so that a baseline runs the same engine the same way."""
        return {"QT_QUICK_BACKEND": "software"} if self.watch.wait_for(r"render path: software", 0) else {}

    def stop(self):
        stop_tree(self.proc)
        shutil.rmtree(self.home, ignore_errors=True)


def time_quick_exit(cmd, env, timeout=30):
    start = time.monotonic()
    proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout)
    return time.monotonic() - start, proc.returncode


def bench_startup(build, reps, workdir, settle):
    zel = os.path.join(build, "bin", "Zel")
    baseline = os.path.join(build, "bench", "bench_webview")
    probe = os.path.join(build, "bench", "libbench_loadprobe.so")
    fig = {k: [] for k in ("zel_ms", "base_ms", "zel_pss", "base_pss", "zel_procs", "base_procs",
                           "spp_ms", "spp_pss", "spp_procs", "second_s", "quick_s",
                           "zel_unique", "base_unique", "spp_unique")}
    problems = []
    # The web views take the rendering path Zel chose (it logs it), so that
    # the rows compare the client with the same engine on the same path.
    view_env = {}
    xvfb = Xvfb(workdir)
    service = DemoService(workdir)
    try:
        for rep in range(reps):
            log(f"start-up: repetition {rep + 1}/{reps}")
            # "spp": the same web view with the site-per-process switch that
            # Zel appends, so that the switch's own memory cost is a row.
            for which in (("zel", "base", "spp") if rep % 2 == 0 else ("spp", "base", "zel")):
                if which == "zel" and port_taken(COMMAND_PORT):
                    problems.append(f"port {COMMAND_PORT} taken by another program: start-up of Zel skipped")
                    continue
                cmd = {"zel": [zel], "base": [baseline, service.login_url()],
                       "spp": [baseline, service.login_url(), "--site-per-process"]}[which]
                run = GuiRun(cmd, xvfb.display, service, workdir, probe=probe,
                             extra_env=None if which == "zel" else view_env)
                try:
                    ms = run.wait_loaded()
                    if which == "zel":
                        view_env = run.path_env()
                    if ms is None:
                        problems.append(f"{which}: no loadFinished within 90 s")
                        continue
                    fig[f"{which}_ms"].append(ms)
                    time.sleep(settle)
                    pss, procs = tree_pss_kib(run.proc.pid)
                    fig[f"{which}_pss"].append(pss)
                    fig[f"{which}_procs"].append(procs)
                    # PSS splits shared pages among every program that maps
                    # them; each physical page once does not move with them.
                    unique = media.memory_kib([run.proc.pid] + children_of(run.proc.pid)).get("unique_kib")
                    if unique:
                        fig[f"{which}_unique"].append(unique)
                    if which == "zel":
                        env = dict(run.env)
                        env.pop("LD_PRELOAD", None)
                        seconds, code = time_quick_exit([zel], env)
                        if code != 0:
                            problems.append(f"second instance exited with {code}")
                        fig["second_s"].append(seconds)
                        seconds, code = time_quick_exit([baseline, "--quit"], env)
                        fig["quick_s"].append(seconds)
                finally:
                    run.stop()
    finally:
        service.stop()
        xvfb.stop()

    zel_ms, base_ms = median(fig["zel_ms"]), median(fig["base_ms"])
    zel_pss, base_pss = median(fig["zel_pss"]) / 1024, median(fig["base_pss"]) / 1024
    spp_pss = median(fig["spp_pss"]) / 1024
    zel_unique, base_unique = median(fig["zel_unique"]) / 1024, median(fig["base_unique"]) / 1024
    second, quick = median(fig["second_s"]), median(fig["quick_s"])
    rows = [
        ("start-up: process start to loadFinished", f"{zel_ms:.0f} ms", f"web view {base_ms:.0f} ms",
         zel_ms / base_ms, "<= 1.15", zel_ms / base_ms <= 1.15),
        # PSS moves with every other program that maps the engine's libraries
        # (88-132 MiB for one Zel within a run): the target is on unique pages.
        ("start-up: PSS with web-engine children", f"{zel_pss:.0f} MiB", f"web view {base_pss:.0f} MiB",
         zel_pss / base_pss, "(moves with other programs)", None),
        ("start-up: unique pages with web-engine children", f"{zel_unique:.0f} MiB",
         f"web view {base_unique:.0f} MiB", zel_unique / base_unique if fig["base_unique"] else None, "<= 1.10",
         zel_unique / base_unique <= 1.10 if fig["base_unique"] and fig["zel_unique"] else None),
        ("start-up: PSS of a web view with --site-per-process", f"{spp_pss:.0f} MiB",
         f"web view {base_pss:.0f} MiB", spp_pss / base_pss, "(the switch's cost)", None),
        ("second instance: time to end", f"{second:.3f} s", f"bare Qt start {quick:.3f} s",
         second / quick, "<= 0.2 s and <= 2x", second <= 0.2 and second <= 2 * quick),
    ]
    details = {k: v for k, v in fig.items()}
    return rows, details, problems


# ---------------------------------------------------------------- home link

# A home link: 20 Mbit/s, 40 ms round trip, 0.5 % of the packets lost in each
# direction, and a queue of about 50 ms at that rate.
LINK_DELAY_MS = 20
LINK_RATE_BYTES = 2_500_000
LINK_LOSS_PERCENT = 0.5
LINK_QUEUE_BYTES = 125_000
LINK_CUT_EVERY = 8 * MIB
LINK_MAX_ATTEMPTS = 10
LINK_TIMEOUT_S = 300
LINK_PAGE_LOADS = 3


def curl_resume_loop(url, target):
    """`curl -C -` until the file is whole, a second between attempts: what a
    user's retry loop does. Returns (seconds, attempts)."""
    start = time.monotonic()
    for attempt in range(1, LINK_MAX_ATTEMPTS + 1):
        done = subprocess.run(["curl", "-s", "-S", "-f", "-C", "-", "--max-time", str(LINK_TIMEOUT_S),
                               "-o", target, url], capture_output=True, timeout=LINK_TIMEOUT_S + 10).returncode == 0
        if done or time.monotonic() - start > LINK_TIMEOUT_S:
            break
        time.sleep(1.0)
    return time.monotonic() - start, attempt


def bench_link(build, reps, workdir, size, settle):
    missing = Link.missing_tools()
    if missing:
        return [], {}, [f"home link rows skipped: {', '.join(missing)} not found (Debian: vde-switch, vde-wirefilter)"]
    if os.geteuid() != 0:
        return [], {}, ["home link rows skipped: they need root (network namespaces and tap devices)"]
    data = os.path.join(workdir, "link-www")
    os.makedirs(data)
    source = os.path.join(data, "update.bin")
    make_file(source, size)
    out = os.path.join(workdir, "link-out")
    keys = ("zel_s", "curl_s", "zel_cut_s", "curl_cut_s", "zel_attempts", "curl_attempts",
            "zel_refetched", "curl_refetched", "zel_probe_bytes", "zel_ms", "base_ms", "rtt_ms")
    fig = {k: [] for k in keys}
    problems = []
    # The web view follows the rendering path Zel logged (see bench_startup).
    view_env = {}
    log(f"home link: {LINK_RATE_BYTES * 8 / 1e6:.0f} Mbit/s, {2 * LINK_DELAY_MS} ms round trip, "
        f"{LINK_LOSS_PERCENT} % loss, {size // MIB} MiB")
    link = Link(workdir, LINK_DELAY_MS, LINK_RATE_BYTES, LINK_LOSS_PERCENT, LINK_QUEUE_BYTES)
    servers = []
    xvfb = service = None
    try:
        nginx = Nginx(data, workdir, address=link.SERVER, run=link.run)
        servers.append(nginx)
        cutter = CutServer(source, LINK_CUT_EVERY, workdir, address=link.SERVER, run=link.run)
        servers.append(cutter)
        idle_rtt = link.connect_ms(nginx.port)
        xvfb = Xvfb(workdir)
        service = DemoService(workdir, link=link)
        zel = os.path.join(build, "bin", "Zel")
        probe = os.path.join(build, "bench", "libbench_loadprobe.so")
        for rep in range(reps):
            log(f"home link: repetition {rep + 1}/{reps}")
            # A lost packet costs a page load a retransmission timeout (a
            # lost SYN a second): three loads of each page per repetition.
            runs = ("curl", "zel", "curl cut", "zel cut") + ("zel page", "base page") * LINK_PAGE_LOADS
            for which in (runs if rep % 2 == 0 else runs[::-1]):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                if which.endswith("page"):
                    if which == "zel page" and port_taken(COMMAND_PORT):
                        problems.append(f"port {COMMAND_PORT} taken: start-up of Zel over the link skipped")
                        continue
                    cmd = [zel] if which == "zel page" else [os.path.join(build, "bench", "bench_webview"),
                                                             service.login_url()]
                    gui = GuiRun(cmd, xvfb.display, service, workdir, probe=probe,
                                 extra_env=None if which == "zel page" else view_env)
                    try:
                        ms = gui.wait_loaded(timeout=60)
                        if which == "zel page":
                            view_env = gui.path_env()
                        if ms is None:
                            problems.append(f"{which} over the link: no loadFinished within 60 s")
                        else:
                            fig["zel_ms" if which == "zel page" else "base_ms"].append(ms)
                    finally:
                        gui.stop()
                    # The web engine's last processes end and free the link.
                    time.sleep(settle)
                    continue
                cut = which.endswith("cut")
                before = len(cutter.answers())
                sampler = RttSampler(link) if not cut else None
                if which.startswith("curl"):
                    curl_target = os.path.join(out, "curl.bin")
                    if cut:
                        seconds, attempts = curl_resume_loop(cutter.url("update.bin"), curl_target)
                        fig["curl_attempts"].append(attempts)
                    else:
                        seconds = run_curl(nginx.url("update.bin"), curl_target, timeout=LINK_TIMEOUT_S)[0]
                    got = curl_target
                else:
                    r = run_driver(build, (cutter if cut else nginx).url("update.bin"), out,
                                   retries=LINK_MAX_ATTEMPTS - 1 if cut else 0, timeout=LINK_TIMEOUT_S)
                    seconds = r["seconds"]
                    if cut:
                        fig["zel_attempts"].append(r["attempts"])
                    got = r["file"]
                if sampler:
                    fig["rtt_ms"] += sampler.stop()
                whole = os.path.exists(got) and filecmp.cmp(got, source, shallow=False)
                if not whole:
                    problems.append(f"{which} over the link: the file differs from the source")
                    continue
                fig[("curl" if which.startswith("curl") else "zel") + ("_cut_s" if cut else "_s")].append(seconds)
                if cut:
                    time.sleep(0.2)  # the server logs an answer as it ends
                    answers = cutter.answers()[before:]
                    probes = [n for rng, n in answers if rng == "bytes=0-0"]
                    body = sum(n for rng, n in answers if rng != "bytes=0-0")
                    who = "curl" if which.startswith("curl") else "zel"
                    fig[f"{who}_refetched"].append(body - size)
                    if who == "zel":
                        fig["zel_probe_bytes"].append(sum(probes))
    finally:
        if service:
            service.stop()
        if xvfb:
            xvfb.stop()
        for server in servers:
            server.stop()
        link.stop()
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)

    def ratio(a, b):
        return median(fig[a]) / median(fig[b]) if fig[a] and fig[b] else float("nan")
    rtt_load = median(fig["rtt_ms"])
    p95 = percentile(fig["rtt_ms"], 0.95)
    label = f"{size // MIB} MiB"
    plain, cut, page = ratio("zel_s", "curl_s"), ratio("zel_cut_s", "curl_cut_s"), ratio("zel_ms", "base_ms")
    worst = max(fig["zel_refetched"]) if fig["zel_refetched"] else None
    rows = [
        ("home link: round trip idle / under load (median, p95)",
         f"{idle_rtt:.0f} / {rtt_load:.0f}, {p95:.0f} ms", "", None, "", None),
        (f"home link: update download {label}, time", f"{median(fig['zel_s']):.2f} s",
         f"curl {median(fig['curl_s']):.2f} s", plain, "<= 1.05", plain <= 1.05),
        (f"home link, cut every {LINK_CUT_EVERY // MIB} MiB: download with retry and resume",
         f"{median(fig['zel_cut_s']):.2f} s", f"curl -C - loop {median(fig['curl_cut_s']):.2f} s", cut, "<= 1.1",
         cut <= 1.1),
        ("home link, cut: attempts", f"{median(fig['zel_attempts']):.0f}" if fig["zel_attempts"] else "n/a",
         f"curl {median(fig['curl_attempts']):.0f}" if fig["curl_attempts"] else "n/a", None, "", None),
        ("home link, cut: bytes the server sent beyond the file (worst)",
         f"{worst if worst is not None else 'n/a'}",
         f"curl {max(fig['curl_refetched']) if fig['curl_refetched'] else 'n/a'}", None, "0",
         worst == 0),
        ("home link, cut: bytes of the length probes (median)",
         f"{median(fig['zel_probe_bytes']):.0f}" if fig["zel_probe_bytes"] else "n/a", "", None, "", None),
        ("home link: login page, process start to loadFinished", f"{median(fig['zel_ms']):.0f} ms",
         f"web view {median(fig['base_ms']):.0f} ms", page, "<= 1.1", page <= 1.1),
    ]
    details = dict(fig, idle_rtt_ms=idle_rtt, size=size)
    return rows, details, problems


# ---------------------------------------------------------------- command channel

def ws_options(switch, paced):
    return (["switch"] if switch else []) + (["paced"] if paced else [])


def ws_python(url, mode, count, switch=False, paced=False):
    extra = ws_options(switch, paced)
    out = subprocess.run([PYTHON, os.path.join(ROOT, "bench", "wsbench.py"), "client", url, mode, str(count)] + extra,
                         check=True, capture_output=True, text=True, timeout=600)
    return json.loads(out.stdout.strip().splitlines()[-1])


def ws_cpp(build, url, mode, count, switch=False, paced=False):
    extra = ws_options(switch, paced)
    out = subprocess.run([os.path.join(build, "bench", "bench_wsclient"), url, mode, str(count)] + extra,
                         check=True, capture_output=True, text=True, timeout=600,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return json.loads(out.stdout.strip().splitlines()[-1])


def bench_command(build, reps, workdir, exchanges, paced_exchanges, peers):
    zel = os.path.join(build, "bin", "Zel")
    problems = []
    if port_taken(COMMAND_PORT):
        return [], {}, [f"port {COMMAND_PORT} taken by another program: command channel not measured"]
    xvfb = Xvfb(workdir)
    service = DemoService(workdir)
    portfile = os.path.join(workdir, "wsport")
    server = subprocess.Popen([PYTHON, os.path.join(ROOT, "bench", "wsbench.py"), "server", portfile],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = GuiRun([zel], xvfb.display, service, workdir,
                 probe=os.path.join(build, "bench", "libbench_loadprobe.so"))
    keys = ("py_zel", "cpp_zel", "py_base", "py_switch", "cpp_switch", "py_paced", "cpp_paced",
            "py_base_paced", "cpp_paced_stay")
    series = {k: {"p50": [], "p99": [], "open_p50": [], "open_p99": [], "cmd_p50": [], "cmd_p99": [],
                  "fail": []} for k in keys}
    served = {k: [] for k in keys}
    try:
        if run.wait_loaded() is None or not run.watch.wait_for(r"websocket listen:", 10):
            raise RuntimeError("Zel did not come up")
        for _ in range(100):
            if os.path.exists(portfile) and open(portfile).read().strip():
                break
            time.sleep(0.05)
        base_url = f"ws://127.0.0.1:{open(portfile).read().strip()}"
        zel_url = f"ws://127.0.0.1:{COMMAND_PORT}"
        for rep in range(reps):
            log(f"command channel: repetition {rep + 1}/{reps}")
            for key, fn in (("py_zel", lambda m, n: ws_python(zel_url, m, n)),
                            ("cpp_zel", lambda m, n: ws_cpp(build, zel_url, m, n)),
                            ("py_base", lambda m, n: ws_python(base_url, m, n)),
                            ("py_switch", lambda m, n: ws_python(zel_url, m, n, switch=True)),
                            ("cpp_switch", lambda m, n: ws_cpp(build, zel_url, m, n, switch=True)),
                            ("py_paced", lambda m, n: ws_python(zel_url, m, n, switch=True, paced=True)),
                            ("cpp_paced", lambda m, n: ws_cpp(build, zel_url, m, n, switch=True, paced=True)),
                            # What pacing costs without Zel, and without a page switch.
                            ("py_base_paced", lambda m, n: ws_python(base_url, m, n, paced=True)),
                            ("cpp_paced_stay", lambda m, n: ws_cpp(build, zel_url, m, n, paced=True))):
                paced = "_paced" in key
                r = fn("sequential", paced_exchanges if paced else exchanges)
                for prefix, us in (("", r["us"]), ("open_", r["open_us"]), ("cmd_", r["command_us"])):
                    series[key][prefix + "p50"].append(percentile(us, 0.50) / 1000)
                    series[key][prefix + "p99"].append(percentile(us, 0.99) / 1000)
                series[key]["fail"].append(r["failures"])
                if not paced:
                    # Paced peers at once would be the same as the concurrent row above.
                    r = fn("concurrent", peers)
                    served[key].append(r["served"])
        if run.proc.poll() is not None:
            problems.append("Zel ended during the command benchmark")
    finally:
        run.stop()
        stop_tree(server)
        service.stop()
        xvfb.stop()

    def m(key, what):
        return median(series[key][what])

    p99 = m("py_zel", "p99")
    zel_keys = ("py_zel", "cpp_zel", "py_switch", "cpp_switch", "py_paced", "cpp_paced", "cpp_paced_stay")
    fails = sum(sum(series[k]["fail"]) for k in zel_keys)
    min_served = min(sum((served[k] for k in zel_keys), [])) if served["py_zel"] else 0

    def pair(key, prefix=""):
        return f"{m(key, prefix + 'p50'):.2f} / {m(key, prefix + 'p99'):.2f} ms"
    rows = [
        (f"command channel: {exchanges} exchanges, p50 (python client)", f"{m('py_zel', 'p50'):.2f} ms",
         f"python server {m('py_base', 'p50'):.2f} ms", m("py_zel", "p50") / m("py_base", "p50"), "", None),
        (f"command channel: {exchanges} exchanges, p99 (python client)", f"{p99:.2f} ms",
         f"python server {m('py_base', 'p99'):.2f} ms", p99 / m("py_base", "p99"), "<= 2 ms",
         p99 <= 2.0),
        ("command channel: p50 / p99 (C++ client)", f"{m('cpp_zel', 'p50'):.2f} / {m('cpp_zel', 'p99'):.2f} ms",
         "", None, "<= 2 ms", m("cpp_zel", "p99") <= 2.0),
        ("command channel: client's share of p50", f"{m('py_zel', 'p50') - m('cpp_zel', 'p50'):.2f} ms",
         "python - C++ client", None, "", None),
        ("command channel, page switch each time: p50 / p99 (python client)",
         f"{m('py_switch', 'p50'):.2f} / {m('py_switch', 'p99'):.2f} ms", "", None, "<= 2 ms",
         m("py_switch", "p99") <= 2.0),
        ("command channel, page switch each time: p50 / p99 (C++ client)",
         f"{m('cpp_switch', 'p50'):.2f} / {m('cpp_switch', 'p99'):.2f} ms", "", None, "<= 2 ms",
         m("cpp_switch", "p99") <= 2.0),
        ("command channel, page switch each time: command to close, p50 / p99 (python client)",
         f"{m('py_switch', 'cmd_p50'):.2f} / {m('py_switch', 'cmd_p99'):.2f} ms", "", None, "<= 2 ms",
         m("py_switch", "cmd_p99") <= 2.0),
        ("command channel, page switch each time: command to close, p50 / p99 (C++ client)",
         f"{m('cpp_switch', 'cmd_p50'):.2f} / {m('cpp_switch', 'cmd_p99'):.2f} ms", "", None, "<= 2 ms",
         m("cpp_switch", "cmd_p99") <= 2.0),
        (f"command channel, page switch each time, {paced_exchanges} paced: p50 / p99 (python client)",
         pair("py_paced"), f"python server {pair('py_base_paced')}", m("py_paced", "p99") / m("py_base_paced", "p99"),
         "<= 2 ms", m("py_paced", "p99") <= 2.0),
        (f"command channel, page switch each time, {paced_exchanges} paced: p50 / p99 (C++ client)",
         pair("cpp_paced"), f"no switch {pair('cpp_paced_stay')}", m("cpp_paced", "p99") / m("cpp_paced_stay", "p99"),
         "<= 2 ms", m("cpp_paced", "p99") <= 2.0),
        ("command channel, paced: opening / command to close, p99 (python client)",
         f"{m('py_paced', 'open_p99'):.2f} / {m('py_paced', 'cmd_p99'):.2f} ms",
         f"python server {m('py_base_paced', 'open_p99'):.2f} / {m('py_base_paced', 'cmd_p99'):.2f} ms",
         None, "", None),
        ("command channel, paced: opening / command to close, p99 (C++ client)",
         f"{m('cpp_paced', 'open_p99'):.2f} / {m('cpp_paced', 'cmd_p99'):.2f} ms", "", None, "", None),
        (f"command channel: {peers} peers at once, served", f"{min_served}/{peers}",
         f"python server {min(served['py_base']) if served['py_base'] else 0}/{peers}", None, "all",
         min_served == peers and fails == 0),
    ]
    details = {"series": series, "served": served, "failures": fails}
    return rows, details, problems


# ---------------------------------------------------------------- table

def fmt_ratio(value):
    return "" if value is None else f"{value:.2f}"


def table(rows):
    header = ("figure", "Zel", "baseline", "ratio", "target", "met")
    body = [(r[0], r[1], r[2], fmt_ratio(r[3]), r[4], "" if r[5] is None else ("yes" if r[5] else "NO"))
            for r in rows]
    widths = [max(len(str(x[i])) for x in [header] + body) for i in range(len(header))]
    lines = ["| " + " | ".join(str(c).ljust(w) for c, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in body:
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(lines)


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    return f"{os.cpu_count()} cores ({model}), {mem_kib / MIB:.1f} GiB memory, {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--only", default="download,link,startup,command,media")
    parser.add_argument("--small", action="store_true",
                        help="a 64 MiB download, 16 MiB over the link and 200 exchanges (a smoke run)")
    parser.add_argument("--record", help="also write the table to this Markdown file")
    parser.add_argument("--soak", type=float, metavar="MINUTES",
                        help="instead of the rows: Zel on the lesson video this long (bench/media.py)")
    args = parser.parse_args()
    if args.reps < 5:
        log("fewer than 5 repetitions: the medians are only a smoke figure")
    wanted = args.only.split(",")

    # Other work on the machine moves the figures: the run says how much there was.
    load_start = "%.2f, %.2f, %.2f" % os.getloadavg()
    workdir = tempfile.mkdtemp(prefix="zel-bench.")
    rows, details, problems = [], {}, []
    try:
        if args.soak:
            wanted = []
            tools = media.Tools(children_of, stop_tree, free_port, wait_for_port, Xvfb)
            r, d, p = media.soak(tools, args.build, workdir, args.soak, COMMAND_PORT)
            rows += r; details["soak"] = d; problems += p
        if "download" in wanted:
            r, d, p = bench_download(args.build, args.reps, workdir, (64 if args.small else 512) * MIB)
            rows += r; details["download"] = d; problems += p
        if "startup" in wanted:
            r, d, p = bench_startup(args.build, args.reps, workdir, settle=3.0)
            rows += r; details["startup"] = d; problems += p
        if "link" in wanted:
            r, d, p = bench_link(args.build, args.reps, workdir, (16 if args.small else 24) * MIB, settle=1.0)
            rows += r; details["link"] = d; problems += p
        if "media" in wanted:
            # The lesson against Chromium in app mode: bench/media.py.
            tools = media.Tools(children_of, stop_tree, free_port, wait_for_port, Xvfb)
            r, d, p = media.bench_media(tools, args.build, args.reps, workdir)
            rows += r; details["media"] = d; problems += p
        if "command" in wanted:
            r, d, p = bench_command(args.build, args.reps, workdir, 200 if args.small else 1000,
                                    100 if args.small else PACED_EXCHANGES, 50)
            rows += r; details["command"] = d; problems += p
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    stamp = subprocess.run(["date"], capture_output=True, text=True).stdout.strip()
    text = table(rows)
    print(text)
    print(f"\n{stamp}; {machine()}; median of {args.reps} repetitions")
    for p in problems:
        print("problem:", p)
    with open(os.path.join(args.build, "bench-details.json"), "w") as f:
        json.dump(details, f, indent=1)
    if args.record:
        with open(args.record, "w") as f:
            f.write("# Benchmark results\n\n")
            f.write(f"Measured by `scripts/bench` on {stamp}.\n\n")
            f.write(f"Machine: {machine()}.\n\n")
            f.write(f"Load average (1, 5, 15 min) at the start: {load_start}; at the end: "
                    + "%.2f, %.2f, %.2f.\n\n" % os.getloadavg())
            f.write(f"Each figure is the median of {args.reps} repetitions; ratios are Zel against the "
                    "baseline measured in the same run.\n\n")
            f.write(text + "\n")
            if problems:
                f.write("\nProblems seen during the run:\n\n")
                for p in problems:
                    f.write(f"- {p}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
