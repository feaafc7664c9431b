"""Home-link rows: the update download, the download cut every 8 MiB and
the login page over an emulated 20 Mbit/s link with delay and loss, against
curl and a plain web view over the same link."""

import filecmp
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from common import COMMAND_PORT, MIB, GuiRun, Xvfb, log, median, percentile, port_taken
from download import run_curl, run_driver
from servers import CutServer, DemoService, Nginx, make_file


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

