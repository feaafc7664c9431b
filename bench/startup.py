"""Start-up rows: Zel against a plain QWebEngineView on the demo service's
login page (start to loadFinished, PSS and unique pages), the site-per-process
switch's cost, and a second instance's time to end."""

import os
import subprocess
import time

import memory
from common import COMMAND_PORT, GuiRun, Xvfb, children_of, log, median, port_taken
from servers import DemoService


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
                    pss, procs = memory.tree_pss_kib(run.proc.pid)
                    fig[f"{which}_pss"].append(pss)
                    fig[f"{which}_procs"].append(procs)
                    # PSS splits shared pages among every program that maps
                    # them; each physical page once does not move with them.
                    unique = memory.memory_kib([run.proc.pid] + children_of(run.proc.pid)).get("unique_kib")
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

