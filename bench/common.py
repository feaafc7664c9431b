"""What every row family of the bench shares: figures, ports, the process
tree of a program, its log lines, and the virtual display."""

import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import shutil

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

def stat_fields(pid):
    """The fields of /proc/PID/stat from the state on (field 3 of stat(5)),
    or None for a process that is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name may hold blanks and parentheses: split after it.
    return stat[stat.rfind(")") + 2:].split()


def children_of(pid):
    """Every descendant of pid (the web engine's processes of a client)."""
    parents = {}
    for entry in os.listdir("/proc"):
        fields = stat_fields(entry) if entry.isdigit() else None
        if fields:
            parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found



def tree_pids(pid):
    return [pid] + children_of(pid)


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

