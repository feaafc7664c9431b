"""The soak (`run.py --soak MINUTES`): Zel on the lesson video for a long
time, with commands on the channel and page switches, and the slope of its
memory after the first minutes."""

import asyncio
import json
import re
import time

from common import COMMAND_PORT, Xvfb, log, stat_fields, tree_pids
from media import LessonSite, Program, make_clip
from memory import memory_kib, open_files, rss_kib, slope_per_10_min


SOAK_SAMPLE_S = 30
SOAK_COMMAND_S = 5
SOAK_SWITCH_S = 180
SOAK_SETTLE_MIN = 5


def process_kind(pid):
    """"browser" for the program itself, else the engine's own --type of the
    process (renderer, gpu-process, utility, zygote). A child of a zygote is
    a renderer, whatever its command line still says."""
    kinds = []
    for each in (pid, parent_of(pid)):
        try:
            with open(f"/proc/{each}/cmdline", "rb") as f:
                # A child may have rewritten its command line into one string.
                found = re.search(rb"--type=([\w-]+)", f.read())
        except (OSError, TypeError):
            return None
        kinds.append(found.group(1).decode("ascii") if found else "browser")
    return "renderer" if kinds == ["zygote", "zygote"] else kinds[0]


def parent_of(pid):
    fields = stat_fields(pid)
    return int(fields[1]) if fields else None


def sample_tree(prog, site, since):
    """One sample of a program's tree: RSS, unique pages, open files, each
    kind of process on its own, and the page's JS heap (its last report)."""
    pids = tree_pids(prog.proc.pid)
    sample = {"rss_kib": rss_kib(pids), "files": open_files(pids), "procs": len(pids)}
    sample.update(memory_kib(pids))
    kinds = {}
    for pid in pids:
        kinds.setdefault(process_kind(pid) or "gone", []).append(pid)
    for kind, members in kinds.items():
        counted = memory_kib(members)
        sample[f"{kind}_unique_kib"] = counted.get("unique_kib")
        sample[f"{kind}_rss_kib"] = rss_kib(members)
    quality = site.last_event("quality", since)
    if quality and int(quality[1].get("heap", "-1")) >= 0:
        sample["js_heap_kib"] = int(quality[1]["heap"]) // 1024
    return sample


def slope_row(what, minutes, samples, key, baseline=None, goal=False):
    """A row of the least-squares slope after the settling minutes, with
    Chromium's beside it when it ran."""
    after = SOAK_SETTLE_MIN * 60
    slope = slope_per_10_min(samples, key, after)
    first = next((s[key] / 1024 for s in samples if s["t"] >= after and s.get(key)), float("nan"))
    last = samples[-1][key] / 1024 if samples and samples[-1].get(key) else float("nan")
    theirs = slope_per_10_min(baseline, key, after) if baseline else None
    return (f"soak {minutes:g} min: {what}, slope after {SOAK_SETTLE_MIN} min",
            "n/a" if slope is None else f"{slope:+.2f} MiB/10 min ({first:.0f} -> {last:.0f} MiB)",
            "" if theirs is None else f"chromium {theirs:+.2f} MiB/10 min", None,
            "< 1 MiB/10 min" if goal else "", None if slope is None or not goal else slope < 1.0)


def soak(build, workdir, minutes, command_port=COMMAND_PORT, beside=True):
    """Zel on the lesson video for `minutes`: a command on the channel every
    few seconds (the page on show), a page switch there and back every few
    minutes; the tree's RSS, unique pages and open files every 30 s, each kind
    of process on its own, and the page's JS heap. With `beside`, Chromium in
    app mode plays the same page (a server of its own) all the while."""
    import wsbench  # python3-websockets: only the soak needs it here
    clip = make_clip()
    site = LessonSite(workdir, clip)
    other_site = LessonSite(workdir, clip) if beside else None
    xvfb = Xvfb(workdir)
    prog = Program("zel", build, site, xvfb.display, workdir, video=True)
    other = Program("chromium", build, other_site, xvfb.display, workdir, video=True) if beside else None
    samples, other_samples, problems, exchanges, failed = [], [], [], 0, 0
    url = f"ws://127.0.0.1:{command_port}"
    try:
        hit = site.wait_event("playing", prog.start, 90)
        if not hit:
            return [], {}, ["soak: the video never played"]
        if other and not other_site.wait_event("playing", other.start, 90):
            problems.append("soak: the video never played in Chromium")
            other.stop()
            other = None
        start = time.monotonic()
        next_sample = next_command = next_switch = start
        while time.monotonic() - start < minutes * 60:
            now = time.monotonic()
            if now >= next_switch:
                # There and back: the video's page is hidden for one command's time.
                for command in wsbench.SWITCH:
                    failed += asyncio.run(wsbench.exchange(url, 0, [command])) is None
                    exchanges += 1
                    time.sleep(SOAK_COMMAND_S)
                next_switch += SOAK_SWITCH_S
            elif now >= next_command:
                failed += asyncio.run(wsbench.exchange(url, 0, wsbench.STAY)) is None
                exchanges += 1
                next_command = now + SOAK_COMMAND_S
            if now >= next_sample:
                sample = dict(sample_tree(prog, site, prog.start), t=now - start)
                samples.append(sample)
                log("soak: zel " + json.dumps(sample))
                if other:
                    sample = dict(sample_tree(other, other_site, other.start), t=now - start)
                    other_samples.append(sample)
                    log("soak: chromium " + json.dumps(sample))
                next_sample += SOAK_SAMPLE_S
            if prog.proc.poll() is not None:
                problems.append(f"soak: Zel ended after {time.monotonic() - start:.0f} s")
                break
            time.sleep(0.2)
        quality = site.last_event("quality", prog.start)
    finally:
        prog.stop()
        if other:
            other.stop()
        xvfb.stop()
        site.stop()
        if other_site:
            other_site.stop()
    after = SOAK_SETTLE_MIN * 60
    baseline = other_samples if beside else None
    rows = [slope_row("tree RSS", minutes, samples, "rss_kib", baseline, goal=True),
            slope_row("tree unique pages", minutes, samples, "unique_kib", baseline, goal=True),
            slope_row("JS heap of the page", minutes, samples, "js_heap_kib", baseline)]
    kinds = sorted({k[:-len("_unique_kib")] for s in samples + (baseline or []) for k in s
                    if k.endswith("_unique_kib")})
    for kind in kinds:
        rows.append(slope_row(f"unique pages of the {kind} process(es)", minutes, samples, f"{kind}_unique_kib",
                              baseline))
    files = [s["files"] for s in samples if s["t"] >= after]
    rows.append((f"soak {minutes:g} min: open files of the tree after {SOAK_SETTLE_MIN} min (min / max)",
                 f"{min(files)} / {max(files)}" if files else "n/a", "", None, "flat",
                 None if not files else max(files) - min(files) <= 4))
    rows.append((f"soak {minutes:g} min: commands answered", f"{exchanges - failed}/{exchanges}", "", None, "all",
                 exchanges > 0 and failed == 0))
    if quality:
        rows.append((f"soak {minutes:g} min: video frames dropped / decoded", f"{quality[1]['dropped']} / "
                     f"{quality[1]['total']}", "", None, "", None))
    return rows, {"samples": samples, "chromium_samples": other_samples, "exchanges": exchanges,
                  "failed": failed}, problems
