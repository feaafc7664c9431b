"""Command-channel rows: sequential, paced and concurrent exchanges with
Zel's WebSocket server from a Python and a C++ client, against the same
protocol served in Python (bench/wsbench.py)."""

import json
import os
import subprocess
import time

from common import COMMAND_PORT, PYTHON, ROOT, GuiRun, Xvfb, log, median, percentile, port_taken, stop_tree
from servers import DemoService

# Each paced exchange waits 50 ms first (wsbench.py, wsclient.cpp): 300 of them
# take 15 s per client and repetition, and p99 is still the third-worst.
PACED_EXCHANGES = 300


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

    def within(what, key, prefix=""):
        return (what, pair(key, prefix), "", None, "<= 2 ms", m(key, prefix + "p99") <= 2.0)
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
        within("command channel, page switch each time: p50 / p99 (python client)", "py_switch"),
        within("command channel, page switch each time: p50 / p99 (C++ client)", "cpp_switch"),
        within("command channel, page switch each time: command to close, p50 / p99 (python client)",
               "py_switch", "cmd_"),
        within("command channel, page switch each time: command to close, p50 / p99 (C++ client)",
               "cpp_switch", "cmd_"),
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
